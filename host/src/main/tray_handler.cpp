#include "src/main/tray_handler.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace wenk {
namespace {

constexpr const char* kQuitId = "quit";
constexpr const char* kHideId = "hide";
constexpr const char* kToggledLabel = "home";
constexpr const char* kShowTitle = "显示窗口";
constexpr const char* kHideTitle = "隐藏窗口";

void write_line(std::ostream& out, const std::string& text) {
  out << text << '\n';
  out.flush();  // stdout may be a pipe read by a supervising process
}

void toggle_home(platform::Platform& platform) {
  auto* window = platform.window_by_label(kToggledLabel);
  if (window == nullptr) return;  // no fallback to another window
  if (window->is_visible()) {
    window->hide();
    platform.set_tray_item_title(kHideId, kShowTitle);
  } else {
    window->show();
    platform.set_tray_item_title(kHideId, kHideTitle);
  }
}

}  // namespace

std::vector<platform::TrayItem> tray_menu() {
  return {{kQuitId, "关闭窗口"}, {"", ""}, {kHideId, kHideTitle}};
}

// _Exit, not exit: workers may be in the middle of a file or network call, and destructors
// would join them; quit and exit end the program at once whatever is still running.
void exit_now(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

platform::TrayEvents make_tray_events(platform::Platform& platform, std::ostream& out, ExitNow exit) {
  platform::TrayEvents events;
  events.on_left_click = [&out] { write_line(out, "左键"); };
  events.on_right_click = [&out] { write_line(out, "右键"); };
  events.on_double_click = [&out] { write_line(out, "双键"); };
  events.on_menu_item = [&platform, &out, exit = std::move(exit)](const std::string& id) {
    if (id == kQuitId) {
      write_line(out, "id: " + id);
      exit(0);
    } else if (id == kHideId) {
      write_line(out, "id: " + id);
      toggle_home(platform);
    }
  };
  return events;
}

}  // namespace wenk
