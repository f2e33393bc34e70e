/*
 * Checks how window_setup turns a WindowConfig into the platform::WindowSetup record, with no
 * platform or window involved. One test covers the plain options and their defaults, the other the
 * values that need a rule: pairs of numbers and the theme.
 */
#include <gtest/gtest.h>

#include "src/main/window_setup.h"

namespace wenk {
namespace {

// Every option the window system uses arrives, each in its own place: all of them turned from
// their defaults at once, so two options wired to one place show.
TEST(WindowSetup, EveryUsedOptionReachesTheRecord) {
  WindowConfig config;
  config.label = "w";
  config.title = "T";
  config.userAgent = "UA";
  // Width and height differ so that a swap of the two would show.
  config.width = 320;
  config.height = 240;
  config.resizable = false;
  config.maximizable = false;
  config.minimizable = false;
  config.closable = false;
  config.decorations = false;
  config.alwaysOnTop = true;
  config.skipTaskbar = true;
  config.fullscreen = true;
  config.maximized = true;
  config.transparent = true;
  config.visible = false;
  config.focus = false;
  config.fileDropEnabled = false;
  config.center = true;
  const platform::WindowSetup setup = window_setup(config);
  EXPECT_EQ(setup.label, "w");
  EXPECT_EQ(setup.title, "T");
  EXPECT_EQ(setup.user_agent, "UA");
  EXPECT_EQ(setup.size.width, 320);
  EXPECT_EQ(setup.size.height, 240);
  const bool off[] = {setup.resizable, setup.maximizable, setup.minimizable, setup.closable,
                      setup.decorations, setup.visible,     setup.focus,       setup.file_drop};
  // The number in a failure message is the place in the array above, counted from 0: switch 2 is
  // minimizable.
  for (std::size_t i = 0; i < std::size(off); ++i) EXPECT_FALSE(off[i]) << "switch " << i;
  const bool on[] = {setup.always_on_top, setup.skip_taskbar, setup.fullscreen, setup.maximized, setup.transparent,
                     setup.center};
  for (std::size_t i = 0; i < std::size(on); ++i) EXPECT_TRUE(on[i]) << "switch " << i;

  // And the defaults stay defaults.
  const platform::WindowSetup plain = window_setup(WindowConfig{});
  EXPECT_TRUE(plain.resizable && plain.visible && plain.focus && plain.file_drop && plain.decorations);
  EXPECT_FALSE(plain.always_on_top || plain.center || plain.fullscreen || plain.transparent);
  // Options that were not given stay unset in the record, so they can be told apart from a chosen
  // value.
  EXPECT_FALSE(plain.user_agent || plain.theme || plain.position || plain.min_size || plain.max_size);
}

// A limit or a place needs both its numbers; the theme is dark only when it says "dark".
TEST(WindowSetup, PairsNeedBothNumbersAndThemesAreDarkOrLight) {
  // Each pair here has only one of its numbers. Such a half is dropped without an error, and the
  // missing number is not filled in.
  WindowConfig half;
  half.x = 10;
  half.minWidth = 100;
  half.maxHeight = 900;
  const auto none = window_setup(half);
  EXPECT_FALSE(none.position || none.min_size || none.max_size);

  WindowConfig whole;
  whole.x = 10;
  // A negative, fractional value shows that positions keep their sign and are not rounded at this
  // stage.
  whole.y = -20.5;
  whole.minWidth = 100;
  whole.minHeight = 50;
  whole.maxWidth = 1000;
  whole.maxHeight = 900;
  const auto both = window_setup(whole);
  // Stops the test if a pair is missing, since the lines below dereference all three.
  ASSERT_TRUE(both.position && both.min_size && both.max_size);
  EXPECT_EQ(both.position->x, 10);
  EXPECT_EQ(both.position->y, -20.5);
  EXPECT_EQ(both.min_size->width, 100);
  EXPECT_EQ(both.min_size->height, 50);
  EXPECT_EQ(both.max_size->width, 1000);
  EXPECT_EQ(both.max_size->height, 900);

  // Any text other than "dark" that is tried here gives Light, even the unknown "sepia". That
  // differs from no theme at all, which stays unset as checked above.
  const struct {
    const char* theme;
    platform::Theme expected;
  } themes[] = {{"dark", platform::Theme::Dark}, {"light", platform::Theme::Light}, {"sepia", platform::Theme::Light}};
  for (const auto& t : themes) {
    WindowConfig config;
    config.theme = t.theme;
    EXPECT_EQ(window_setup(config).theme, t.expected) << t.theme;
  }
}

}  // namespace
}  // namespace wenk
