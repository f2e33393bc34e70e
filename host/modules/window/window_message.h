// The Window module message: {cmd: "createWebview" | "manage", data: {...}}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "modules/window/manager_command.h"
#include "settings/window_config.h"

namespace wenk::modules::window {

struct CreateWebview {
  WindowConfig options;
};
struct Manage {
  std::optional<std::string> label;  // none or empty: the calling window
  ManagerCommand command;
};
using WindowMessage = std::variant<CreateWebview, Manage>;

// "'window' not in the allowlist (<link>)": the answer to every unknown name in a Window
// module message.

// Decodes the message; throws decode::DecodeError with the decoder's text, or with the
// allowlist text when the failure is an unknown command, manager type, size or position
// type, or user-attention type.
WindowMessage decode_window_message(const nlohmann::json& message);

}  // namespace wenk::modules::window
