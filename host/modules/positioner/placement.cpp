#include "modules/positioner/placement.h"

#include <array>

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

// 32-bit arithmetic as on the wire; sizes are far below 2^31 in practice.
std::int32_t along(Anchor anchor, std::int32_t origin, std::uint32_t monitor_extent, std::uint32_t window_extent) {
  const auto m = static_cast<std::int32_t>(monitor_extent);
  const auto w = static_cast<std::int32_t>(window_extent);
  switch (anchor) {
    case Anchor::Start: return origin;
    case Anchor::Middle: return origin + m / 2 - w / 2;
    case Anchor::End: return origin + m - w;
  }
  return origin;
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
