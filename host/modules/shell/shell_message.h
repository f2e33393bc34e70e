// The Shell module message: {cmd: "execute" | "stdinWrite" | "killChild" | "open", ...fields}.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "modules/shell/shell_scope.h"

namespace wenk::modules::shell {

struct CommandOptions {
  bool sidecar = false;
  std::optional<std::string> cwd;
  std::optional<std::map<std::string, std::string>> env;  // none: an empty environment
  std::optional<std::string> encoding;                    // a WHATWG encoding label
};

struct Execute {
  std::string program;
  ExecuteArgs args;
  std::uint32_t on_event_fn = 0;
  CommandOptions options;
};
struct StdinWrite {
  std::uint32_t pid = 0;
  std::string buffer;  // the bytes
};
struct KillChild {
  std::uint32_t pid = 0;
};
struct Open {
  std::string path;
  std::optional<std::string> with;  // the program as handed to the system
};
using ShellMessage = std::variant<Execute, StdinWrite, KillChild, Open>;

// Throws decode::DecodeError with the decoder's text ("missing field `program`", "data did not
// match any variant of untagged enum ExecuteArgs", "unknown program name: x", …).
ShellMessage decode_shell_message(const nlohmann::json& message);

}  // namespace wenk::modules::shell
