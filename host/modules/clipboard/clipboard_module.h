// The Clipboard module: pages write and read plain text on the system clipboard.
#pragma once

#include "bridge/router.h"
#include "platform/platform.h"

namespace wenk::modules::clipboard {

// Registers the module `Clipboard` with the router. `platform` must outlive the router.
void register_clipboard_module(bridge::Router& router, platform::Platform& platform);

}  // namespace wenk::modules::clipboard
