// Records carried by Window module messages: sizes, positions, user attention, icons,
// cursor names, and the JSON forms of the answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace wenk::modules::window {

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
// {type: "Logical" | "Physical", data: {...}}
using Size = std::variant<LogicalSize, platform::PhysicalSize>;
using Position = std::variant<LogicalPosition, platform::PhysicalPosition>;

// Raw pixels, 4 bytes per pixel, row-major.
struct IconPixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decoders; each throws decode::DecodeError with the decoder's text.
Size decode_size(const nlohmann::json& value);
Position decode_position(const nlohmann::json& value);
platform::UserAttention decode_user_attention(const nlohmann::json& value);
// Only the raw-pixel form; anything else: "data did not match any variant of untagged enum IconDto".
IconPixels decode_icon(const nlohmann::json& value);

// Physical pixels for the window's scale factor (logical values are rounded and clamped).
platform::PhysicalSize to_physical(const Size& size, double scale);
platform::PhysicalPosition to_physical(const Position& position, double scale);

// Why a raw-pixel icon cannot be used, or none when it can.
std::optional<std::string> icon_problem(const IconPixels& icon);

// The cursor for a page's name: compared case-insensitively with the 35 names, any other
// name gives "default".
std::string_view cursor_name(std::string_view requested);

nlohmann::json to_json(platform::PhysicalSize size);
nlohmann::json to_json(platform::PhysicalPosition position);
nlohmann::json to_json(const platform::Monitor& monitor);
nlohmann::json to_json(const std::optional<platform::Monitor>& monitor);
const char* theme_name(platform::Theme theme);

}  // namespace wenk::modules::window
