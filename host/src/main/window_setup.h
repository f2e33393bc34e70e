// What the window system is told of a window from its page-facing options.
#pragma once

#include "platform/platform.h"
#include "settings/window_config.h"

namespace wenk {

platform::WindowSetup window_setup(const WindowConfig& config);

}  // namespace wenk
