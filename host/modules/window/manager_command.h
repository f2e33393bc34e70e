// The window-manager commands of `manage`: {type, payload} records and what each does to a
// window.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "modules/window/window_records.h"
#include "platform/platform.h"

namespace wenk::modules::window {

using ManagerPayload = std::variant<std::monostate, bool, std::string, Size, std::optional<Size>, Position,
                                    std::optional<platform::UserAttention>, IconPixels>;

struct ManagerCommand {
  std::string type;  // one of the manager command names
  ManagerPayload payload;
};

// Decodes {type, payload}; throws decode::DecodeError with the decoder's text ("unknown
// variant `x`, ..." for a type outside the list).
ManagerCommand decode_manager_command(const nlohmann::json& value);

// A failure reported by the window system; what() is its text without "runtime error: ".
struct WindowFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs the command on `window` (user-interface thread) and returns its result (null for
// setters and actions). Throws WindowFailure.
nlohmann::json run_manager_command(const ManagerCommand& command, platform::Window& window,
                                   platform::Platform& platform);

}  // namespace wenk::modules::window
