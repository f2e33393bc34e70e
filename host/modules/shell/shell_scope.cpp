/*
 * Decides what a page may run or open, and builds the program path and argument list for what it
 * may run. ShellScope::create compiles the settings once, and a single bad pattern fails the whole
 * scope. Afterwards prepare_execute checks the side-car list where it applies and calls prepare,
 * which finds the command by name, compares the side-car flag and passes the arguments to
 * check_args. Paths to open take the separate route through check_open. The checks are const and
 * read only what create stored.
 */
#include "modules/shell/shell_scope.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

#include "common/fs/os_error.h"

namespace wenk::modules::shell {
namespace {

constexpr std::string_view kNotAllowed = "program not allowed on the configured shell scope: ";
constexpr std::string_view kSidecarNotListed =
    "sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: ";

std::string not_found_text(std::string_view name) { return "Scoped command " + std::string(name) + " not found"; }

std::string bad_format_text(std::string_view name) {
  return "Scoped command " + std::string(name) + " received arguments in an unexpected format";
}

// The index is the zero-based position in the argument list, so the first argument is reported as
// position 0.
std::string failed_validation_text(std::size_t index, std::string_view pattern) {
  return "Scoped command argument at position " + std::to_string(index) + " was found, but failed regex validation " +
         std::string(pattern);
}

std::string missing_value_text(std::size_t index, std::string_view pattern) {
  return "Scoped command argument at position " + std::to_string(index) + " must match regex validation " +
         std::string(pattern) + " but it was not found";
}

constexpr std::string_view kWrongSidecarFlag = "The scoped command was called with the improper sidecar flag set";
constexpr std::string_view kSidecarPathFailed =
    "The scoped sidecar command was validated, but failed to create the path to the command: ";

Result<UnicodeRegex> compile(std::string_view pattern) {
  auto regex = UnicodeRegex::compile(pattern);
  if (!regex) return fail("invalid shell scope pattern `" + std::string(pattern) + "`: " + regex.error().text);
  return regex;
}

// A path without a slash is returned whole, and one ending in a slash gives an empty name. The
// result is a view into the argument, so it must not outlive that text.
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "dir/tool.bin" → "dir/tool"; a leading dot does not start an extension.
std::string_view without_extension(std::string_view path) {
  const auto name = file_name(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return path;
  // For "dir/tool.bin" the sizes are 12 for the path and 8 for the name, with the dot at 4, so 12
  // - (8 - 4) = 8 characters remain. Just the last extension goes: "tool.tar.gz" becomes
  // "tool.tar".
  return path.substr(0, path.size() - (name.size() - dot));
}

}  // namespace

ShellScope::ShellScope(std::vector<Command> commands, std::vector<std::string> sidecars, UnicodeRegex open,
                       ExecutableDir executable_dir)
    : commands_(std::move(commands)),
      sidecars_(std::move(sidecars)),
      open_(std::move(open)),
      executable_dir_(std::move(executable_dir)) {}

Result<ShellScope> ShellScope::create(const std::vector<ShellCommandSetting>& commands,
                                      std::vector<std::string> sidecars, std::string_view open_pattern,
                                      ExecutableDir executable_dir) {
  auto open = compile(open_pattern);
  if (!open) return fail(open.error());
  std::vector<Command> compiled;
  for (const auto& setting : commands) {
    Command command{setting.name, setting.command, setting.sidecar, std::nullopt};
    // Absent args and an empty args list mean opposite things: without args the rules stay unset
    // and any arguments pass, while an empty list gives zero rules, so any argument is refused.
    if (setting.args) {
      command.rules.emplace();
      for (const auto& arg : *setting.args) {
        // A fixed rule stores its text and no validator, any other rule stores a validator and no
        // text. check_args relies on this when it dereferences the validator without testing it.
        if (arg.fixed) {
          command.rules->push_back(Rule{true, arg.value, std::nullopt});
          continue;
        }
        auto validator = compile(arg.value);
        if (!validator) return fail(validator.error());
        command.rules->push_back(Rule{false, {}, std::move(*validator)});
      }
    }
    compiled.push_back(std::move(command));
  }
  return ShellScope(std::move(compiled), std::move(sidecars), std::move(*open), std::move(executable_dir));
}

// Returns the full argument list to start the program with. With rules, the result has exactly one
// entry per rule. Given the rules fixed "-c" and then a pattern, null or ["-c"] fails as missing
// at position 1, and ["-c", "5"] passes if "5" matches.
Result<std::vector<std::string>> ShellScope::check_args(const Command& command, const ExecuteArgs& args) const {
  if (!command.rules) {
    if (const auto* one = std::get_if<std::string>(&args)) return std::vector<std::string>{*one};
    if (const auto* list = std::get_if<std::vector<std::string>>(&args)) return *list;
    return std::vector<std::string>{};
  }
  // With rules, arguments travel as a list (null: an empty one), one value per position.
  if (std::holds_alternative<std::string>(args)) return fail(bad_format_text(command.name));
  static const std::vector<std::string> kNone;
  const auto* given = std::get_if<std::vector<std::string>>(&args);
  // Both arms are const lvalues, so the page's list is referred to and not copied.
  const auto& values = given ? *given : kNone;
  const auto& rules = *command.rules;
  // Arguments no rule covers would otherwise be dropped without a word.
  if (values.size() > rules.size()) return fail(bad_format_text(command.name));
  std::vector<std::string> out;
  out.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const Rule& rule = rules[i];
    if (rule.fixed) {
      // The page may repeat a fixed argument (it usually does) but not change it.
      if (i < values.size() && values[i] != rule.text) return fail(bad_format_text(command.name));
      // The fixed text is added even when the page's list is too short to reach it, so trailing
      // fixed arguments may be left out.
      out.push_back(rule.text);
      continue;
    }
    if (i >= values.size()) return fail(missing_value_text(i, rule.validator->pattern()));
    if (!rule.validator->search(values[i])) return fail(failed_validation_text(i, rule.validator->pattern()));
    out.push_back(values[i]);
  }
  return out;
}

Result<PreparedCommand> ShellScope::prepare(std::string_view name, const ExecuteArgs& args, bool sidecar) const {
  // The first command with this name wins, so a later duplicate is never reached.
  const auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
  if (it == commands_.end()) return fail(not_found_text(name));
  // The flag must agree in both directions: a side-car cannot be run as an ordinary program, nor
  // an ordinary program as a side-car.
  if (it->sidecar != sidecar) return fail(std::string(kWrongSidecarFlag));
  auto checked = check_args(*it, args);
  if (!checked) return fail(checked.error());
  if (!sidecar) return PreparedCommand{it->command, std::move(*checked)};
  auto dir = executable_dir_ ? executable_dir_() : default_executable_dir();
  if (!dir) return fail(std::string(kSidecarPathFailed) + dir.error().text);
  // Any directory in the configured command is dropped: "bin/tool" with the executable in
  // "/opt/app" gives "/opt/app/tool".
  return PreparedCommand{*dir + "/" + std::string(file_name(it->command)), std::move(*checked)};
}

Result<PreparedCommand> ShellScope::prepare_execute(std::string_view program, const ExecuteArgs& args,
                                                    bool sidecar) const {
  if (sidecar) {
    const bool listed = std::any_of(sidecars_.begin(), sidecars_.end(), [&](const std::string& entry) {
      // The extension is ignored for this list alone: "tool.bin" is accepted by the entry "tool",
      // but prepare then still needs a command named "tool.bin".
      return entry == program || entry == without_extension(program);
    });
    if (!listed) return fail(std::string(kSidecarNotListed) + std::string(program));
    return prepare(program, args, true);
  }
  auto prepared = prepare(program, args, false);
  if (!prepared) return fail(std::string(kNotAllowed) + std::string(program));
  return prepared;
}

namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8). The system is
// handed the path as a C string, so a NUL would cut it: what is opened must be what was checked.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20, so
    // without the cast all non-ASCII text would be refused.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. The second byte has to be
    // tested because 0xC2 also begins printable characters, such as U+00A9 (0xC2 0xA9).
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

Status ShellScope::check_open(std::string_view path) const {
  if (!has_control_character(path) && open_.search(path)) return {};
  // A control character and a failed match give the same text. The position is 0 because the path
  // is the sole value checked.
  return fail(std::string(kOpenFailed) + failed_validation_text(0, open_.pattern()));
}

Result<std::string> ShellScope::default_executable_dir() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return fail(os_error_text(errno));
  // readlink cuts a long path without reporting it, so a completely filled buffer is treated as
  // too long. It also adds no terminating NUL, which is why the string is built from the length.
  if (static_cast<std::size_t>(length) >= sizeof buffer) return fail(os_error_text(ENAMETOOLONG));
  std::string path(buffer, static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return fail(os_error_text(ENOENT));
  // For "/opt/app/tool" the slash is at 8, which leaves "/opt/app". For "/tool" it is at 0, and
  // one character is kept so that the result is "/" and not empty.
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace wenk::modules::shell
