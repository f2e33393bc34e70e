#include <gtest/gtest.h>

#include <limits>

#include "modules/positioner/placement.h"

namespace wenk::modules::positioner {
namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;

struct PlaceCase {
  Place place;
  std::int32_t x;
  std::int32_t y;
};

TEST(PositionerPlacement, NinePlacesOnA1080pMonitor) {
  const Monitor monitor{"one", {1920, 1080}, {0, 0}, 1.0};
  const PhysicalSize window{350, 650};
  const PlaceCase cases[] = {
      {Place::TopLeft, 0, 0},          {Place::TopRight, 1570, 0},       {Place::BottomLeft, 0, 430},
      {Place::BottomRight, 1570, 430}, {Place::TopCenter, 785, 0},       {Place::BottomCenter, 785, 430},
      {Place::LeftCenter, 0, 215},     {Place::RightCenter, 1570, 215},  {Place::Center, 785, 215},
  };
  for (const auto& c : cases) {
    const auto p = place_window(monitor, window, c.place);
    EXPECT_EQ(p.x, c.x) << static_cast<int>(c.place);
    EXPECT_EQ(p.y, c.y) << static_cast<int>(c.place);
  }
}

TEST(PositionerPlacement, HalvesAreTakenSeparately) {
  const Monitor monitor{"one", {1920, 1080}, {0, 0}, 1.0};
  // 960 − 175, where half of the difference (1569 / 2) would give 784.
  EXPECT_EQ(place_window(monitor, {351, 650}, Place::TopCenter).x, 785);
  // Odd heights: 540 − 325 = 215 and 540 − 324 = 216.
  EXPECT_EQ(place_window(monitor, {350, 651}, Place::Center).y, 215);
  EXPECT_EQ(place_window(monitor, {350, 649}, Place::Center).y, 216);
}

TEST(PositionerPlacement, MonitorLeftOfThePrimary) {
  const Monitor left{"left", {1280, 1024}, {-1280, 0}, 1.0};
  const PhysicalSize window{350, 650};
  const auto corner = place_window(left, window, Place::TopLeft);
  EXPECT_EQ(corner.x, -1280);
  EXPECT_EQ(corner.y, 0);
  const auto right_middle = place_window(left, window, Place::RightCenter);
  EXPECT_EQ(right_middle.x, -350);
  EXPECT_EQ(right_middle.y, 187);
}

TEST(PositionerPlacement, WindowLargerThanMonitorGetsNegativeOffsets) {
  const Monitor monitor{"one", {1920, 1080}, {0, 0}, 1.0};
  const auto p = place_window(monitor, {2000, 1200}, Place::Center);
  EXPECT_EQ(p.x, -40);
  EXPECT_EQ(p.y, -60);
  const auto q = place_window(monitor, {2000, 1200}, Place::BottomRight);
  EXPECT_EQ(q.x, -80);
  EXPECT_EQ(q.y, -120);
}

TEST(PositionerPlacement, HugeSizesNeitherWrapNorOverflow) {
  const Monitor monitor{"one", {1920, 1080}, {0, 0}, 1.0};
  // A width past 2^31 is still a width, not a negative number.
  EXPECT_EQ(place_window(monitor, {2147483648u, 1080}, Place::RightCenter).x, 1920 - 2147483648ll);
  EXPECT_EQ(place_window(monitor, {2147483648u, 1080}, Place::Center).x, 960 - 1073741824);
  // Past the coordinate range the place is clamped to it.
  const auto far = place_window(monitor, {4294967295u, 4294967295u}, Place::BottomRight);
  EXPECT_EQ(far.x, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(far.y, std::numeric_limits<std::int32_t>::min());
  const Monitor high{"high", {4294967295u, 4294967295u}, {2147483647, 2147483647}, 1.0};
  const auto clamped = place_window(high, {0, 0}, Place::BottomRight);
  EXPECT_EQ(clamped.x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(clamped.y, std::numeric_limits<std::int32_t>::max());
}

TEST(PositionerPlacement, WireValues) {
  for (std::uint16_t v = 0; v <= 8; ++v) {
    ASSERT_TRUE(place_from_value(v).has_value()) << v;
    EXPECT_EQ(static_cast<std::uint16_t>(*place_from_value(v)), v);
  }
  EXPECT_FALSE(place_from_value(9).has_value());
  EXPECT_FALSE(place_from_value(65535).has_value());
  EXPECT_EQ(bad_place_text(9), "invalid value: 9, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8");
  EXPECT_EQ(bad_place_text(65535), "invalid value: 65535, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8");
}

}  // namespace
}  // namespace wenk::modules::positioner
