#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "icons/icon_rgba.h"
#include "platform/icon_check.h"

namespace wenk {
namespace {

// One rule for pages' icons and the program's own; its texts are what pages are answered.
TEST(PlatformIcon, RgbaMustHoldExactlyWidthTimesHeightPixels) {
  const struct {
    std::size_t length;
    std::uint32_t width, height;
    const char* error;  // null: a whole image
  } cases[] = {
      {16, 2, 2, nullptr},
      {8, 2, 1, nullptr},
      {65536, 128, 128, nullptr},
      {7, 2, 1, "invalid icon: the length of `rgba` (7) is not a multiple of 4"},
      {8, 2, 2, "invalid icon: `rgba` holds 2 pixels, but 2 x 2 needs 4"},
      // An image without pixels is refused, whichever side is 0.
      {0, 0, 0, "invalid icon: width and height must be at least 1"},
      {0, 0, 5, "invalid icon: width and height must be at least 1"},
      {4, 4294967295u, 4294967295u,
       "invalid icon: `rgba` holds 1 pixels, but 4294967295 x 4294967295 needs 18446744065119617025"},
      // 2^31 x 2^31 pixels are 2^64 bytes, 0 in 64 bits: no empty buffer passes for that image.
      {0, 1u << 31, 1u << 31, "invalid icon: `rgba` holds 0 pixels, but 2147483648 x 2147483648 needs 4611686018427387904"},
  };
  for (const auto& c : cases) {
    const Status checked = platform::check_icon({std::vector<std::uint8_t>(c.length), c.width, c.height});
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.length << " " << c.width << "x" << c.height << ": " << checked.error().text;
    } else {
      EXPECT_EQ(checked, Status(fail(c.error))) << c.length << " " << c.width << "x" << c.height;
    }
  }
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
