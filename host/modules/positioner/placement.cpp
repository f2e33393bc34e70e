#include "modules/positioner/placement.h"

#include <algorithm>
#include <array>
#include <limits>

namespace wenk::modules::positioner {
namespace {

// Each axis of a place: start of the monitor, its middle, or its far end.
enum class Anchor { Start, Middle, End };
struct Anchors {
  Anchor x;
  Anchor y;
};

constexpr std::array<Anchors, kPlaceCount> kAnchors{{
    {Anchor::Start, Anchor::Start},    // top left
    {Anchor::End, Anchor::Start},      // top right
    {Anchor::Start, Anchor::End},      // bottom left
    {Anchor::End, Anchor::End},        // bottom right
    {Anchor::Middle, Anchor::Start},   // top middle
    {Anchor::Middle, Anchor::End},     // bottom middle
    {Anchor::Start, Anchor::Middle},   // left middle
    {Anchor::End, Anchor::Middle},     // right middle
    {Anchor::Middle, Anchor::Middle},  // centre
}};

// Computed on 64 bits and clamped to the 32-bit coordinate range: a window system may report
// sizes past 2^31, and those must neither wrap around nor overflow.
std::int32_t along(Anchor anchor, std::int32_t origin, std::uint32_t monitor_extent, std::uint32_t window_extent) {
  const std::int64_t m = monitor_extent;
  const std::int64_t w = window_extent;
  std::int64_t at = origin;
  switch (anchor) {
    case Anchor::Start: break;
    case Anchor::Middle: at += m / 2 - w / 2; break;
    case Anchor::End: at += m - w; break;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<Place> place_from_value(std::uint16_t value) {
  if (value >= kPlaceCount) return std::nullopt;
  return static_cast<Place>(value);
}

std::string bad_place_text(std::uint16_t value) {
  std::string text = "invalid value: " + std::to_string(value) + ", expected one of: ";
  for (std::uint16_t i = 0; i < kPlaceCount; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(i);
  }
  return text;
}

platform::PhysicalPosition place_window(const platform::Monitor& monitor, platform::PhysicalSize window,
                                        Place place) {
  const auto& anchors = kAnchors[static_cast<std::size_t>(place)];
  return {along(anchors.x, monitor.position.x, monitor.size.width, window.width),
          along(anchors.y, monitor.position.y, monitor.size.height, window.height)};
}

}  // namespace wenk::modules::positioner
