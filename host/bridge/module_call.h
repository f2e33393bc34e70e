// The module envelope of the bridge: payload {module, message}, where `message` is the
// command record of one of the known modules.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "bridge/router.h"
#include "common/text/decode_error.h"

namespace wenk::bridge {

// Every module the bridge knows, in the host's order.
inline constexpr std::array<std::string_view, 13> kModuleNames{
    "App",   "Process", "Fs",     "Os",           "Path", "Window",         "Shell",
    "Event", "Dialog",  "Notification", "Http", "GlobalShortcut", "Clipboard"};

// Decodes a module call into the task to run; throws DecodeError (or whatever the module's
// decoder throws). A known module without a registered decoder has no commands.
ModuleTask decode_module_call(const Router& router, const CallContext& call, const Json& payload);

// The page-facing text for a failed module decode: the decoder's text, except for an unknown
// name (the module's own name: the not-enabled text; any name in the Window module: its
// not-allowed text).
std::string module_failure_text(std::string_view module, const decode::DecodeError& error);

// What a page gets for an unknown Window module command.
std::string window_not_allowed_text();

}  // namespace wenk::bridge
