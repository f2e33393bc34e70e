// The tray menu and what the host does when the tray icon or one of its items is used.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "platform/platform.h"

namespace wenk {

// The tray menu: item `quit` "关闭窗口", a separator, item `hide` "隐藏窗口".
std::vector<platform::TrayItem> tray_menu();

// Ends the process with the status at once: no windows closed, no exit request raised.
using ExitNow = std::function<void(int status)>;
// Flushes standard output and ends the process without running exit handlers.
[[noreturn]] void exit_now(int status);

// The tray event handler. Clicks print "左键", "右键" or "双键" to `out`; the item `quit`
// prints "id: quit" and ends the process with status 0; the item `hide` prints "id: hide"
// and toggles the visibility of the window labelled "home", retitling the item after the
// action its next choice performs. Without a window "home" the item does nothing more.
// `platform` and `out` must outlive the handler; all callbacks run on the UI thread.
platform::TrayEvents make_tray_events(platform::Platform& platform, std::ostream& out, ExitNow exit = exit_now);

}  // namespace wenk
