// Records carried by Window module messages: sizes, positions, user attention and icons.
#pragma once

#include <variant>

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

// Raw pixels, as the window system takes them (platform/icon_check.h says when they are whole).
using IconPixels = platform::Icon;

// Decoders; each throws decode::DecodeError with the decoder's text.
Size decode_size(const nlohmann::json& value);
Position decode_position(const nlohmann::json& value);
platform::UserAttention decode_user_attention(const nlohmann::json& value);
// Only the raw-pixel form; anything else: "data did not match any variant of untagged enum IconDto".
IconPixels decode_icon(const nlohmann::json& value);

// Physical pixels for the window's scale factor (logical values are rounded and clamped).
platform::PhysicalSize to_physical(const Size& size, double scale);
platform::PhysicalPosition to_physical(const Position& position, double scale);

}  // namespace wenk::modules::window
