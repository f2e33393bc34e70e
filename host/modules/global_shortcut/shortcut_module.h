// The GlobalShortcut module: system-wide key combinations whose presses call a page callback.
// The registered table is process-wide and keyed by the shortcut text as the page sent it; a
// press calls the registering window's handler with that text. Closing the window keeps the
// registration; its presses are then lost.
#pragma once

#include <memory>

#include "bridge/router.h"
#include "platform/platform.h"

namespace wenk::modules::global_shortcut {

struct ShortcutModuleDeps {
  platform::Platform& platform;               // its hotkeys hold the combinations
  std::shared_ptr<bridge::ScriptSink> scripts;  // presses go to the page's callback
};

// `deps.platform` must outlive the router.
void register_global_shortcut_module(bridge::Router& router, ShortcutModuleDeps deps);

}  // namespace wenk::modules::global_shortcut
