/*
 * Feeds JSON straight to the icon, size, position and attention decoders and compares the decoded
 * values or the text of the error they throw. Sizes and positions then go through to_physical,
 * where the scale is applied and results are rounded and kept within range.
 */
#include <gtest/gtest.h>

#include "bridge/router.h"
#include "modules/window/window_records.h"
#include "support/decode_error.h"

namespace wenk::modules::window {
namespace {

using Json = nlohmann::json;

using testing_support::error_text_of;

// A string, a plain byte list, a bad pixel value and a missing side all give the same text, which
// does not say what was wrong.
TEST(WindowRecords, IconAcceptsOnlyRawPixels) {
  const std::string untagged = "data did not match any variant of untagged enum IconDto";
  EXPECT_EQ(error_text_of([] { decode_icon(Json("icons/app.png")); }), untagged);
  EXPECT_EQ(error_text_of([] { decode_icon(Json({137, 80, 78, 71})); }), untagged);  // encoded image bytes
  // 256 is one more than a byte can hold, so it must be refused and not wrap to 0.
  EXPECT_EQ(error_text_of([] { decode_icon(Json{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}); }), untagged);
  EXPECT_EQ(error_text_of([] { decode_icon(Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}}); }), untagged);
  const auto icon = decode_icon(Json{{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  EXPECT_EQ(icon.rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(icon.width, 2u);
  EXPECT_EQ(icon.height, 1u);
}

TEST(WindowRecords, SizeAndPositionRecords) {
  const auto logical = decode_size(Json{{"type", "Logical"}, {"data", {{"width", 100.4}, {"height", 50}}}});
  EXPECT_EQ(to_physical(logical, 1.5).width, 151u);  // 150.6 rounds up
  EXPECT_EQ(to_physical(logical, 1.5).height, 75u);
  const auto physical = decode_size(Json{{"type", "Physical"}, {"data", {{"width", 640}, {"height", 480}}}});
  EXPECT_EQ(to_physical(physical, 2.0).width, 640u);  // physical sizes are not scaled

  const auto pos = decode_position(Json{{"type", "Logical"}, {"data", {{"x", -10.5}, {"y", 20}}}});
  EXPECT_EQ(to_physical(pos, 2.0).x, -21);
  EXPECT_EQ(to_physical(pos, 2.0).y, 40);
  // Results outside the range of u32 stop at its ends: -5 becomes 0 and 1e12 becomes 4294967295.
  const auto negative = decode_size(Json{{"type", "Logical"}, {"data", {{"width", -5}, {"height", 1e12}}}});
  EXPECT_EQ(to_physical(negative, 1.0).width, 0u);
  EXPECT_EQ(to_physical(negative, 1.0).height, 4294967295u);

  // Physical sizes must be whole numbers, while the logical width 100.4 above is accepted.
  EXPECT_EQ(error_text_of([] { decode_size(Json{{"type", "Physical"}, {"data", {{"width", 1.5}, {"height", 1}}}}); }),
            "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(error_text_of([] { decode_size(Json{{"type", "Physical"}}); }), "missing field `data`");
  EXPECT_EQ(error_text_of([] { decode_position(Json{{"type", "Physical"}, {"data", {{"x", 1}}}}); }),
            "missing field `y`");
  // The type is judged before the data, so the null here is not what gets reported.
  EXPECT_EQ(error_text_of([] { decode_size(Json{{"type", "Device"}, {"data", nullptr}}); }),
            "unknown variant `Device`, expected one of `Logical`, `Physical`");
}

TEST(WindowRecords, UserAttentionIsCaseSensitive) {
  EXPECT_EQ(decode_user_attention(Json{{"type", "Critical"}}), platform::UserAttention::Critical);
  EXPECT_EQ(decode_user_attention(Json{{"type", "Informational"}}), platform::UserAttention::Informational);
  EXPECT_EQ(error_text_of([] { decode_user_attention(Json{{"type", "critical"}}); }),
            "unknown variant `critical`, expected one of `Critical`, `Informational`");
}

}  // namespace
}  // namespace wenk::modules::window
