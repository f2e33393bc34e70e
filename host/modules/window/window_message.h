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

// Decodes the message; throws decode::DecodeError with the decoder's text. An unknown command,
// manager type, size or position type, or user-attention type carries its name in the error,
// which the bridge answers with the Window module's not-allowed text.
WindowMessage decode_window_message(const nlohmann::json& message);

}  // namespace wenk::modules::window
