// The "positioner" plugin: moves a window to one of nine places on its monitor.
#pragma once

#include "bridge/router.h"
#include "common/result.h"
#include "modules/positioner/placement.h"
#include "platform/platform.h"

namespace wenk::modules::positioner {

// Moves `window` to `place` on its current monitor; fails when it is on none, or when the
// window system keeps windows from placing themselves.
// User-interface thread only. Size, visibility and focus stay as they are.
Status move_window(platform::Window& window, Place place);

// Registers the plugin "positioner" with its one command `move_window` {position: 0–8},
// which moves the calling window and answers null. The plugin adds no page script and no
// page-load hook.
void register_positioner(bridge::Router& router, platform::Platform& platform);

// The start-up move: once the window labelled "main" is on screen in its frame, moves it to
// the middle of its monitor's right edge. Errors and a missing window are ignored. Call on
// the user-interface thread after the main window exists.
void schedule_startup_move(platform::Platform& platform);

}  // namespace wenk::modules::positioner
