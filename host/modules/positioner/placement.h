// Where a window goes for each of the nine well-known places on its monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace wenk::modules::positioner {

// 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 top middle, 5 bottom middle,
// 6 left middle, 7 right middle, 8 centre.
enum class Place : std::uint16_t {
  TopLeft = 0,
  TopRight = 1,
  BottomLeft = 2,
  BottomRight = 3,
  TopCenter = 4,
  BottomCenter = 5,
  LeftCenter = 6,
  RightCenter = 7,
  Center = 8,
};
inline constexpr std::uint16_t kPlaceCount = 9;

// The place for a wire value, none for 9 and above.
std::optional<Place> place_from_value(std::uint16_t value);

// The cause given for a wire value outside 0–8.
std::string bad_place_text(std::uint16_t value);

// The new outer top-left corner of a window of outer size `window` on `monitor`, all in
// physical pixels. Halves are taken separately and truncated toward zero, so a 351-wide
// window at the top middle of a 1920-wide monitor lands on 960 − 175 = 785. Nothing keeps
// the window inside the monitor.
platform::PhysicalPosition place_window(const platform::Monitor& monitor, platform::PhysicalSize window,
                                        Place place);

}  // namespace wenk::modules::positioner
