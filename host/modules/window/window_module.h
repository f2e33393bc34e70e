// The Window module: pages create windows and query or change any window by label.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/event_hub.h"
#include "bridge/router.h"
#include "common/result.h"
#include "modules/window/manager_command.h"
#include "platform/platform.h"
#include "settings/window_config.h"

namespace wenk::modules::window {

// Creates and shows a window from a page's options (user-interface thread). The label has
// been checked and is free. Fails with the window system's text.
using CreateWindow = std::function<Status(const WindowConfig& config, const bridge::CallContext& caller)>;

struct WindowModuleDeps {
  platform::Platform& platform;
  bridge::EventHub& hub;  // told about every window created here
  CreateWindow create;
};

// Registers the module `Window` with the router. The deps' references must outlive it.
void register_window_module(bridge::Router& router, WindowModuleDeps deps);

// Runs `manage` on the user-interface thread: picks the target window (label none or
// empty: the caller) and answers the command's result or failure.
void run_manage(platform::Platform& platform, const bridge::CallContext& caller,
                const std::optional<std::string>& label, const ManagerCommand& command, const bridge::Answer& answer);

// Runs `createWebview` on the user-interface thread: label rule, label in use, creation,
// then the window list update and window-created notice. Answers null or the failure.
void run_create(const WindowModuleDeps& deps, const bridge::CallContext& caller, const WindowConfig& options,
                const bridge::Answer& answer);

}  // namespace wenk::modules::window
