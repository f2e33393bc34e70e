// The commands of the Event module, decoded from the module message with the name rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace wenk::modules::event {

struct ListenCommand {
  std::string event;
  std::optional<std::string> window_label;
  std::uint64_t handler = 0;  // page callback id
};
struct UnlistenCommand {
  std::string event;
  std::uint32_t event_id = 0;
};
struct EmitCommand {
  std::string event;
  std::optional<std::string> window_label;
  nlohmann::json payload;  // null when absent
};
using EventCommand = std::variant<ListenCommand, UnlistenCommand, EmitCommand>;

// Decodes {cmd: "listen" | "unlisten" | "emit", ...fields}; throws decode::DecodeError with
// the decoder's text or the name-rule texts.
EventCommand decode_event_command(const nlohmann::json& message);

}  // namespace wenk::modules::event
