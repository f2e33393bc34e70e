// What the shell module may run and open: named commands with per-position argument rules,
// the side-car programs shipped beside the executable, and the pattern every `open` path must
// match. Failure texts are the page-facing ones.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "common/text/unicode_regex.h"
#include "settings/settings.h"

namespace wenk::modules::shell {

// The start of every failed open's text.
inline constexpr std::string_view kOpenFailed = "shell error: failed to open: ";

// `args` of `execute` as sent: null, one string, or a list of strings.
using ExecuteArgs = std::variant<std::monostate, std::string, std::vector<std::string>>;

// A command ready to start: the program's path or name (searched in PATH) and its arguments.
struct PreparedCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const PreparedCommand&) const = default;
};

class ShellScope {
 public:
  // The directory of the running executable, where side-car programs live.
  using ExecutableDir = std::function<Result<std::string>()>;

  // Compiles the open pattern and every validator; a bad pattern fails with
  // "invalid shell scope pattern `p`: <engine text>".
  static Result<ShellScope> create(const std::vector<ShellCommandSetting>& commands,
                                   std::vector<std::string> sidecars, std::string_view open_pattern,
                                   ExecutableDir executable_dir = default_executable_dir);

  // The page's `execute`: a side-car must be listed and then pass the scope (the scope's text
  // on failure); any other program must pass the scope ("program not allowed on the configured
  // shell scope: p", the scope's reason hidden).
  Result<PreparedCommand> prepare_execute(std::string_view program, const ExecuteArgs& args, bool sidecar) const;

  // The scope's own check of a named command and its arguments, with the scope's texts.
  Result<PreparedCommand> prepare(std::string_view name, const ExecuteArgs& args, bool sidecar) const;

  // The page's `open` path against the open pattern.
  Status check_open(std::string_view path) const;

  const std::string& open_pattern() const { return open_.pattern(); }

  // /proc/self/exe's directory, or the system's text.
  static Result<std::string> default_executable_dir();

 private:
  struct Rule {
    bool fixed;
    std::string text;                     // the fixed argument
    std::optional<UnicodeRegex> validator;
  };
  struct Command {
    std::string name;
    std::string command;
    bool sidecar;
    std::optional<std::vector<Rule>> rules;  // none: any arguments
  };

  ShellScope(std::vector<Command> commands, std::vector<std::string> sidecars, UnicodeRegex open,
             ExecutableDir executable_dir);
  Result<std::vector<std::string>> check_args(const Command& command, const ExecuteArgs& args) const;

  std::vector<Command> commands_;
  std::vector<std::string> sidecars_;
  UnicodeRegex open_;
  ExecutableDir executable_dir_;
};

}  // namespace wenk::modules::shell
