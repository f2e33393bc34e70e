// The window-manager commands of `manage`: {type, payload} records and what each does to a
// window.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/result.h"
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

// Runs the command on `window` (user-interface thread): its result (null for setters and
// actions), or the window system's failure text (without "runtime error: ").
Result<nlohmann::json> run_manager_command(const ManagerCommand& command, platform::Window& window,
                                           platform::Platform& platform);

}  // namespace wenk::modules::window
