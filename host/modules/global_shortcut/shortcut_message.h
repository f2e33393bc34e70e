// The GlobalShortcut module message: {cmd: "register" | "registerAll" | "unregister" |
// "unregisterAll" | "isRegistered", ...fields}.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace wenk::modules::global_shortcut {

struct Register {
  std::string shortcut;
  std::uint32_t handler = 0;  // the page's persistent callback
};
struct RegisterAll {
  std::vector<std::string> shortcuts;
  std::uint32_t handler = 0;
};
struct Unregister {
  std::string shortcut;
};
struct UnregisterAll {};
struct IsRegistered {
  std::string shortcut;
};
using ShortcutMessage = std::variant<Register, RegisterAll, Unregister, UnregisterAll, IsRegistered>;

// Throws decode::DecodeError with the decoder's text ("missing field `shortcut`", ...).
ShortcutMessage decode_shortcut_message(const nlohmann::json& message);

}  // namespace wenk::modules::global_shortcut
