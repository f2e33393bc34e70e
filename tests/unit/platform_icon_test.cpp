#include <gtest/gtest.h>

#include <cstdint>

#include "icons/icon_rgba.h"
#include "platform/gtk/icon_check.h"

namespace wenk {
namespace {

TEST(PlatformIcon, RgbaBuffersMustHoldExactlyWidthTimesHeightPixels) {
  EXPECT_FALSE(platform::gtk::rgba_icon_error(16, 2, 2));
  EXPECT_FALSE(platform::gtk::rgba_icon_error(65536, 128, 128));
  EXPECT_EQ(platform::gtk::rgba_icon_error(15, 2, 2), "invalid icon: the rgba length (15) is not a multiple of 4");
  EXPECT_EQ(platform::gtk::rgba_icon_error(12, 2, 2), "invalid icon: 2x2 pixels need 16 bytes of rgba, got 12");
  EXPECT_TRUE(platform::gtk::rgba_icon_error(0, 0, 5));
  // A width and height whose product overflows 32 bits must not wrap around to a match.
  EXPECT_TRUE(platform::gtk::rgba_icon_error(0, 0x10000, 0x10000));
}

struct Pixel {
  std::uint8_t r, g, b, a;
};
Pixel pixel_at(int x, int y) {
  const auto rgba = icons::icon_rgba();
  const std::size_t at = (static_cast<std::size_t>(y) * icons::kIconSize + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// The stored picture is a teal-to-blue rounded square with a light "W": its corners are clear,
// the top of the square is greener than the bottom (rows are top first) and blue outweighs red
// (channels are in RGBA order).
TEST(PlatformIcon, EmbeddedIconIsTheStoredPictureTopRowFirstInRgbaOrder) {
  EXPECT_EQ(icons::icon_rgba().size(), 65536u);
  EXPECT_EQ(pixel_at(0, 0).a, 0);
  EXPECT_EQ(pixel_at(127, 127).a, 0);
  const Pixel top = pixel_at(64, 12);
  const Pixel bottom = pixel_at(64, 118);
  EXPECT_EQ(top.a, 255);
  EXPECT_EQ(bottom.a, 255);
  EXPECT_GT(top.g, bottom.g);
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.b, bottom.r);
  const Pixel stroke = pixel_at(30, 38);  // start of the W
  EXPECT_GT(stroke.r, 240);
  EXPECT_GT(stroke.g, 240);
}

}  // namespace
}  // namespace wenk
