/*
 * Turns the JSON forms of sizes, positions, user attention and icons into typed values, and sizes
 * and positions into physical pixels. The first three are decoded through tables that pair a tag
 * name with a function building the value; icons have one untagged form. Logical values stay
 * doubles until to_physical is given a scale, and rounded then brings them into integer range.
 */
#include "modules/window/window_records.h"

#include <cmath>
#include <limits>

#include "common/text/json_decode.h"

namespace wenk::modules::window {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

// Rounds to the nearest integer, halves away from zero, and clamps to T's range: 150.75 gives 151,
// and -3.2 gives 0 when T is unsigned.
template <class T>
T rounded(double value) {
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  // The limits are tested before the cast because converting a double outside T's range is
  // undefined. Infinities end here too.
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

const decode::Variant<Size> kSizeVariants[] = {
    {"Logical",
     [](const Json* data) -> Size {
       ObjectReader r(decode::present(data, "data"), "struct LogicalSize");
       return LogicalSize{r.required<double>("width"), r.required<double>("height")};
     }},
    {"Physical",
     [](const Json* data) -> Size {
       ObjectReader r(decode::present(data, "data"), "struct PhysicalSize");
       return platform::PhysicalSize{r.required<std::uint32_t>("width"), r.required<std::uint32_t>("height")};
     }},
};

const decode::Variant<Position> kPositionVariants[] = {
    {"Logical",
     [](const Json* data) -> Position {
       ObjectReader r(decode::present(data, "data"), "struct LogicalPosition");
       return LogicalPosition{r.required<double>("x"), r.required<double>("y")};
     }},
    {"Physical",
     [](const Json* data) -> Position {
       ObjectReader r(decode::present(data, "data"), "struct PhysicalPosition");
       return platform::PhysicalPosition{r.required<std::int32_t>("x"), r.required<std::int32_t>("y")};
     }},
};

// The tag alone decides the value, so these entries ignore the data they are passed.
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
  // A physical size ignores the scale. A logical 800 by 600 at scale 1.25 becomes 1000 by 750.
  if (const auto* physical = std::get_if<platform::PhysicalSize>(&size)) return *physical;
  const auto& logical = std::get<LogicalSize>(size);
  return {rounded<std::uint32_t>(logical.width * scale), rounded<std::uint32_t>(logical.height * scale)};
}

platform::PhysicalPosition to_physical(const Position& position, double scale) {
  if (const auto* physical = std::get_if<platform::PhysicalPosition>(&position)) return *physical;
  const auto& logical = std::get<LogicalPosition>(position);
  // Coordinates are signed, so negative ones survive: -10.5 at scale 1.5 is -15.75, which rounds
  // to -16.
  return {rounded<std::int32_t>(logical.x * scale), rounded<std::int32_t>(logical.y * scale)};
}

}  // namespace wenk::modules::window
