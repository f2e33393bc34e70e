/*
 * Feeds clicks and menu choices to the tray's event callbacks and checks what they print, which
 * windows they touch and whether they ask to exit. The callbacks act on a fake platform that
 * records window calls and tray titles, so nothing real is shown or closed. Tests add their
 * windows first, then fire events and read the records.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "src/main/tray_handler.h"
#include "support/fake_platform.h"

namespace wenk {
namespace {

using testing::FakePlatform;

class TrayHandler : public ::testing::Test {
 protected:
  platform::TrayEvents events() {
    // The exit function only notes the status, so the test process survives a quit. The callbacks
    // refer to this fixture and must not outlive it.
    return make_tray_events(platform, out, [this](int status) { exits.push_back(status); });
  }
  FakePlatform platform;
  std::ostringstream out;
  std::vector<int> exits;
};

TEST_F(TrayHandler, MenuHasQuitSeparatorHide) {
  const auto menu = tray_menu();
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id, "quit");
  // The title says "close window", yet choosing the item exits the program.
  EXPECT_EQ(menu[0].title, "关闭窗口");
  EXPECT_TRUE(menu[1].id.empty());
  EXPECT_EQ(menu[2].id, "hide");
  EXPECT_EQ(menu[2].title, "隐藏窗口");
}

TEST_F(TrayHandler, ClicksOnlyPrint) {
  auto& main = platform.add_window("main");
  auto e = events();
  e.on_left_click();
  e.on_right_click();
  e.on_double_click();
  EXPECT_EQ(out.str(), "左键\n右键\n双键\n");
  EXPECT_TRUE(main.calls.empty());
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(platform.tray_titles.empty());
}

TEST_F(TrayHandler, QuitPrintsThenExitsWithZero) {
  auto& main = platform.add_window("main");
  events().on_menu_item("quit");
  EXPECT_EQ(out.str(), "id: quit\n");
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(main.calls.empty());  // no window is closed first
}

// The title names what the next click will do: after hiding it reads "show window", after showing
// "hide window".
TEST_F(TrayHandler, HideTogglesHomeAndRetitlesTheItem) {
  auto& home = platform.add_window("home");
  auto e = events();
  e.on_menu_item("hide");
  EXPECT_FALSE(home.visible);
  EXPECT_EQ(platform.tray_titles["hide"], "显示窗口");
  e.on_menu_item("hide");
  EXPECT_TRUE(home.visible);
  EXPECT_EQ(platform.tray_titles["hide"], "隐藏窗口");
  EXPECT_EQ(out.str(), "id: hide\nid: hide\n");
  EXPECT_EQ(home.calls, (std::vector<std::string>{"hide", "show"}));
}

TEST_F(TrayHandler, HideStartsFromTheWindowsActualVisibility) {
  auto& home = platform.add_window("home");
  // Set directly, so a handler that assumed a visible window at the start would hide it here
  // instead of showing it.
  home.visible = false;
  events().on_menu_item("hide");
  EXPECT_TRUE(home.visible);
  EXPECT_EQ(platform.tray_titles["hide"], "隐藏窗口");
}

TEST_F(TrayHandler, HideWithoutHomeTouchesNothingElse) {
  auto& main = platform.add_window("main");
  events().on_menu_item("hide");
  EXPECT_EQ(out.str(), "id: hide\n");
  EXPECT_TRUE(main.calls.empty());  // no fallback to "main"
  EXPECT_TRUE(platform.tray_titles.empty());
}

// Unknown ids don't even get the "id:" line.
TEST_F(TrayHandler, OtherIdsDoNothing) {
  auto& home = platform.add_window("home");
  events().on_menu_item("other");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(home.calls.empty());
  EXPECT_TRUE(exits.empty());
}

}  // namespace
}  // namespace wenk
