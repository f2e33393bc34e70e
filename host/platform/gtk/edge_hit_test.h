// Which resize zone of a borderless window the pointer is in. Free of toolkit headers so it is
// unit-tested without a display.
#pragma once

#include <string_view>

namespace wenk::platform::gtk {

enum class Edge { None, North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// Width of the resize zone along each edge, in logical pixels.
inline constexpr double kResizeBorder = 5.0;

// x, y: pointer relative to the window's top-left corner; width, height: window size.
// Corners win over edges; a pointer outside the window is in no zone.
inline Edge hit_test_edge(double x, double y, double width, double height, double border = kResizeBorder) {
  if (x < 0 || y < 0 || x >= width || y >= height) return Edge::None;
  const bool west = x < border;
  const bool east = x >= width - border;
  const bool north = y < border;
  const bool south = y >= height - border;
  if (north && west) return Edge::NorthWest;
  if (north && east) return Edge::NorthEast;
  if (south && west) return Edge::SouthWest;
  if (south && east) return Edge::SouthEast;
  if (north) return Edge::North;
  if (south) return Edge::South;
  if (west) return Edge::West;
  if (east) return Edge::East;
  return Edge::None;
}

// The CSS resize cursor of a zone ("" for none).
inline std::string_view edge_cursor_name(Edge edge) {
  switch (edge) {
    case Edge::North: return "n-resize";
    case Edge::South: return "s-resize";
    case Edge::East: return "e-resize";
    case Edge::West: return "w-resize";
    case Edge::NorthWest: return "nw-resize";
    case Edge::NorthEast: return "ne-resize";
    case Edge::SouthWest: return "sw-resize";
    case Edge::SouthEast: return "se-resize";
    case Edge::None: break;
  }
  return "";
}

}  // namespace wenk::platform::gtk
