#include "modules/window/window_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/json_decode.h"

namespace wenk::modules::window {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::array<std::string_view, 35> kCursorNames{
    "default",  "crosshair", "hand",       "arrow",      "move",     "text",      "wait",
    "help",     "progress",  "notallowed", "contextmenu", "cell",    "verticaltext", "alias",
    "copy",     "nodrop",    "grab",       "grabbing",   "allscroll", "zoomin",   "zoomout",
    "eresize",  "nresize",   "neresize",   "nwresize",   "sresize",  "seresize",  "swresize",
    "wresize",  "ewresize",  "nsresize",   "neswresize", "nwseresize", "colresize", "rowresize",
};

template <class T>
T rounded(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

const decode::Variant<Size> kSizeVariants[] = {
    {"Logical",
     [](const Json* data) -> Size {
       if (!data) decode::fail_missing_field("data");
       ObjectReader r(*data, "struct LogicalSize");
       return LogicalSize{r.required<double>("width"), r.required<double>("height")};
     }},
    {"Physical",
     [](const Json* data) -> Size {
       if (!data) decode::fail_missing_field("data");
       ObjectReader r(*data, "struct PhysicalSize");
       return platform::PhysicalSize{r.required<std::uint32_t>("width"), r.required<std::uint32_t>("height")};
     }},
};

const decode::Variant<Position> kPositionVariants[] = {
    {"Logical",
     [](const Json* data) -> Position {
       if (!data) decode::fail_missing_field("data");
       ObjectReader r(*data, "struct LogicalPosition");
       return LogicalPosition{r.required<double>("x"), r.required<double>("y")};
     }},
    {"Physical",
     [](const Json* data) -> Position {
       if (!data) decode::fail_missing_field("data");
       ObjectReader r(*data, "struct PhysicalPosition");
       return platform::PhysicalPosition{r.required<std::int32_t>("x"), r.required<std::int32_t>("y")};
     }},
};

const decode::Variant<platform::UserAttention> kAttentionVariants[] = {
    {"Critical", [](const Json*) { return platform::UserAttention::Critical; }},
    {"Informational", [](const Json*) { return platform::UserAttention::Informational; }},
};

IconPixels raw_icon(const Json& value) {
  ObjectReader r(value, "struct IconDto::Raw");
  IconPixels icon;
  icon.rgba = r.required<std::vector<std::uint8_t>>("rgba");
  icon.width = r.required<std::uint32_t>("width");
  icon.height = r.required<std::uint32_t>("height");
  return icon;
}

}  // namespace

Size decode_size(const Json& value) {
  return decode::decode_adjacently_tagged<Size>(value, "type", "data", kSizeVariants, "adjacently tagged enum Size");
}

Position decode_position(const Json& value) {
  return decode::decode_adjacently_tagged<Position>(value, "type", "data", kPositionVariants,
                                                    "adjacently tagged enum Position");
}

platform::UserAttention decode_user_attention(const Json& value) {
  return decode::decode_internally_tagged<platform::UserAttention>(value, "type", kAttentionVariants,
                                                                   "internally tagged enum UserAttentionType");
}

IconPixels decode_icon(const Json& value) {
  return decode::decode_untagged<IconPixels>(value, "IconDto", {raw_icon});
}

platform::PhysicalSize to_physical(const Size& size, double scale) {
  if (const auto* physical = std::get_if<platform::PhysicalSize>(&size)) return *physical;
  const auto& logical = std::get<LogicalSize>(size);
  return {rounded<std::uint32_t>(logical.width * scale), rounded<std::uint32_t>(logical.height * scale)};
}

platform::PhysicalPosition to_physical(const Position& position, double scale) {
  if (const auto* physical = std::get_if<platform::PhysicalPosition>(&position)) return *physical;
  const auto& logical = std::get<LogicalPosition>(position);
  return {rounded<std::int32_t>(logical.x * scale), rounded<std::int32_t>(logical.y * scale)};
}

std::optional<std::string> icon_problem(const IconPixels& icon) {
  const auto length = static_cast<std::uint64_t>(icon.rgba.size());
  if (length % 4 != 0) {
    return "the length of `rgba` (" + std::to_string(length) + ") is not a multiple of 4";
  }
  const auto expected = static_cast<std::uint64_t>(icon.width) * icon.height * 4;
  if (length != expected) {
    return "`rgba` holds " + std::to_string(length / 4) + " pixels, but " + std::to_string(icon.width) + " x " +
           std::to_string(icon.height) + " needs " + std::to_string(expected / 4);
  }
  return std::nullopt;
}

std::string_view cursor_name(std::string_view requested) {
  std::string lower(requested);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  const auto found = std::find(kCursorNames.begin(), kCursorNames.end(), lower);
  return found == kCursorNames.end() ? kCursorNames.front() : *found;
}

Json to_json(platform::PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json to_json(platform::PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json to_json(const platform::Monitor& monitor) {
  return Json{{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
              {"size", to_json(monitor.size)},
              {"position", to_json(monitor.position)},
              {"scaleFactor", monitor.scale_factor}};
}

Json to_json(const std::optional<platform::Monitor>& monitor) { return monitor ? to_json(*monitor) : Json(nullptr); }

const char* theme_name(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

}  // namespace wenk::modules::window
