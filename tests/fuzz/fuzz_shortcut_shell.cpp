// The rules pages meet when they ask for key combinations and programs. The first byte picks
// the part (fuzz_parts.h):
//
//   a  a shortcut text (`modules/global_shortcut/accelerator`)
//   x  JSON {commands, sidecars, open, message}: a shell scope built from the first three (as
//      the settings give it) and a Shell module message checked against it
//      (`modules/shell/shell_scope`, `shell_message`, `open_program`)
//
// Properties:
//   - a shortcut text parses or fails with the "[AcceleratorParseError]: " text; letter case,
//     blanks around the tokens and the order of the modifiers do not change what it names; a
//     parsed combination has a key and known modifier bits;
//   - the message decodes or fails with a decoder text; `with` names a known program;
//   - a command runs only when the scope has it under that name with the same side-car flag, as
//     its configured program (a side-car beside the executable, and only when listed); with
//     argument rules it gets exactly one argument per rule: the fixed text, or the page's own
//     value at that position passing the validator; without rules exactly what the page sent;
//   - refusals of plain programs hide the reason ("program not allowed …: <program>");
//   - an `open` path passes exactly when the open pattern finds a match in it.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "common/text/unicode_regex.h"
#include "fuzz_parts.h"
#include "modules/global_shortcut/accelerator.h"
#include "modules/shell/shell_message.h"
#include "modules/shell/shell_scope.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;
using Json = nlohmann::json;

// ---- Shortcuts ------------------------------------------------------------------------------

namespace gs = wenk::modules::global_shortcut;

constexpr std::string_view kAcceleratorPrefix = "[AcceleratorParseError]: ";

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto plus = text.find('+', start);
    out.emplace_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return out;
    start = plus + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
  return out;
}

std::string ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The same combination, or the same refusal (whatever its wording).
void same_outcome(const Result<wenk::platform::KeyCombination>& a, const Result<wenk::platform::KeyCombination>& b, std::string_view property,
                  const std::string& detail) {
  check(a.has_value() == b.has_value() && (!a || *a == *b), property, detail);
}

void accelerator(std::string_view rest) {
  const std::string text(rest);
  const auto parsed = gs::parse_accelerator(text);
  if (!parsed) {
    check(parsed.error().text.starts_with(kAcceleratorPrefix), "shortcut refusals carry their prefix",
          parsed.error().text);
  } else {
    const bool names_key = parsed->key != wenk::platform::Key::kCharacter || parsed->character != 0;
    check(names_key && (parsed->modifiers & ~0x0F) == 0, "a shortcut names a key and known modifiers", text);
  }
  same_outcome(parsed, gs::parse_accelerator(ascii_case(text, true)), "upper case names the same shortcut", text);
  same_outcome(parsed, gs::parse_accelerator(ascii_case(text, false)), "lower case names the same shortcut", text);
  auto parts = tokens(text);
  same_outcome(parsed, gs::parse_accelerator(" " + join(parts, "\t+ ") + "\n"), "blanks around tokens do not matter",
               text);
  if (parsed && parts.size() > 2) {
    std::reverse(parts.begin(), parts.end() - 1);
    same_outcome(parsed, gs::parse_accelerator(join(parts, "+")), "the order of modifiers does not matter", text);
  }
}

// ---- Shell ----------------------------------------------------------------------------------

namespace sh = wenk::modules::shell;

constexpr std::string_view kExecutableDir = "/opt/wenk-fuzz";
constexpr std::size_t kMaxPattern = 64;  // settings patterns are short; long ones only cost time here

std::optional<std::string> short_text(const Json* value) {
  if (!value || !value->is_string() || value->get_ref<const std::string&>().size() > kMaxPattern) return std::nullopt;
  return value->get<std::string>();
}

const Json* find(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The scope settings as written in the input; none when they do not have the expected shape.
struct ScopeInput {
  std::vector<ShellCommandSetting> commands;
  std::vector<std::string> sidecars;
  std::string open;
};

std::optional<ScopeInput> scope_input(const Json& json) {
  ScopeInput in;
  const Json* commands = find(json, "commands");
  if (commands && commands->is_array()) {
    for (const Json& c : *commands) {
      if (in.commands.size() == 4) break;
      ShellCommandSetting setting;
      const auto name = short_text(find(c, "name"));
      const auto command = short_text(find(c, "cmd"));
      if (!name || !command) return std::nullopt;
      setting.name = *name;
      setting.command = *command;
      const Json* sidecar = find(c, "sidecar");
      setting.sidecar = sidecar && sidecar->is_boolean() && sidecar->get<bool>();
      if (const Json* args = find(c, "args"); args && args->is_array()) {
        setting.args.emplace();
        for (const Json& a : *args) {
          if (setting.args->size() == 8) break;
          if (auto fixed = short_text(&a)) {
            setting.args->push_back({true, *fixed});
          } else if (auto validator = short_text(find(a, "validator"))) {
            setting.args->push_back({false, *validator});
          } else {
            return std::nullopt;
          }
        }
      }
      in.commands.push_back(std::move(setting));
    }
  }
  if (const Json* sidecars = find(json, "sidecars"); sidecars && sidecars->is_array()) {
    for (const Json& s : *sidecars) {
      if (auto text = short_text(&s)) in.sidecars.push_back(*text);
    }
  }
  in.open = short_text(find(json, "open")).value_or("^https?://");
  return in;
}

std::string_view file_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// Whether `program` is listed as a side-car, as written or without its extension.
bool listed(const std::vector<std::string>& sidecars, std::string_view program) {
  const std::string_view name = file_name(program);
  const std::size_t dot = name.rfind('.');
  const std::string_view bare =
      dot == std::string_view::npos || dot == 0 ? program : program.substr(0, program.size() - (name.size() - dot));
  return std::any_of(sidecars.begin(), sidecars.end(), [&](const std::string& s) { return s == program || s == bare; });
}

std::vector<std::string> given_args(const sh::ExecuteArgs& args) {
  if (const auto* one = std::get_if<std::string>(&args)) return {*one};
  if (const auto* list = std::get_if<std::vector<std::string>>(&args)) return *list;
  return {};
}

bool found_by(const std::string& pattern, const std::string& text) {
  auto regex = UnicodeRegex::compile(pattern);
  check(regex.has_value(), "a pattern the scope compiled compiles again", pattern);
  return regex->search(text);
}

void execute(const sh::ShellScope& scope, const ScopeInput& in, const sh::Execute& call, const std::string& detail) {
  const auto prepared = scope.prepare_execute(call.program, call.args, call.options.sidecar);
  const auto again = scope.prepare_execute(call.program, call.args, call.options.sidecar);
  check(prepared.has_value() == again.has_value() && (!prepared || *prepared == *again), "preparing is deterministic",
        detail);
  const bool sidecar = call.options.sidecar;
  if (!prepared) {
    const std::string& text = prepared.error().text;
    if (!sidecar) {
      check(text == "program not allowed on the configured shell scope: " + call.program,
            "refusals of plain programs hide the reason", text);
    } else if (!listed(in.sidecars, call.program)) {
      check(text == "sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: " + call.program,
            "an unlisted side-car is named", text);
    } else {
      check(text.starts_with("Scoped command ") || text.starts_with("The scoped "),
            "side-car refusals are the scope's texts", text);
    }
    return;
  }
  const auto command = std::find_if(in.commands.begin(), in.commands.end(),
                                    [&](const ShellCommandSetting& c) { return c.name == call.program; });
  check(command != in.commands.end() && command->sidecar == sidecar, "only configured commands run", detail);
  if (sidecar) {
    check(listed(in.sidecars, call.program), "only listed side-cars run", detail);
    check(prepared->program == std::string(kExecutableDir) + "/" + std::string(file_name(command->command)),
          "a side-car runs from beside the executable", prepared->program);
  } else {
    check(prepared->program == command->command, "a command runs its configured program", prepared->program);
  }
  const auto given = given_args(call.args);
  if (!command->args) {
    check(prepared->args == given, "without rules a command gets what the page sent", detail);
    return;
  }
  const auto& rules = *command->args;
  check(!std::holds_alternative<std::string>(call.args), "with rules arguments come as a list", detail);
  check(given.size() <= rules.size() && prepared->args.size() == rules.size(), "one argument per rule", detail);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].fixed) {
      check(prepared->args[i] == rules[i].value && (i >= given.size() || given[i] == rules[i].value),
            "a fixed argument is the fixed text", detail);
    } else {
      check(i < given.size() && prepared->args[i] == given[i] && found_by(rules[i].value, given[i]),
            "a free argument is the page's own value and passes its validator", detail);
    }
  }
}

constexpr std::array<std::string_view, 11> kOpenPrograms = {
    "open", "start", "xdg-open", "gio", "gnome-open", "kde-open", "wslview", "firefox", "google-chrome", "chromium",
    "safari"};

void shell(std::string_view rest) {
  const auto json = parse_json_limited(rest);
  if (!json || !json->is_object()) return;
  const auto in = scope_input(*json);
  if (!in) return;
  const std::string detail = json->dump(-1, ' ', false, Json::error_handler_t::replace);

  auto scope = sh::ShellScope::create(in->commands, in->sidecars, in->open,
                                      [] { return Result<std::string>(std::string(kExecutableDir)); });
  if (!scope) {
    check(scope.error().text.starts_with("invalid shell scope pattern `"), "a bad pattern is named", scope.error().text);
    return;
  }
  const Json* message = find(*json, "message");
  if (!message) return;
  sh::ShellMessage decoded;
  try {
    decoded = sh::decode_shell_message(*message);
  } catch (const bridge::DecodeError& e) {
    check(*e.what() != '\0', "decoder texts are not empty", detail);
    return;
  } catch (const std::exception& e) {
    violated("the decoder fails only with decoder texts", std::string(e.what()) + " <- " + detail);
  }
  if (const auto* call = std::get_if<sh::Execute>(&decoded)) {
    execute(*scope, *in, *call, detail);
  } else if (const auto* open = std::get_if<sh::Open>(&decoded)) {
    if (open->with) {
      check(std::find(kOpenPrograms.begin(), kOpenPrograms.end(), *open->with) != kOpenPrograms.end(),
            "`with` names a known program", *open->with);
    }
    const auto allowed = scope->check_open(open->path);
    check(allowed.has_value() == found_by(in->open, open->path), "an open path passes exactly when the pattern finds it",
          detail);
    if (!allowed) {
      check(allowed.error().text == "shell error: failed to open: Scoped command argument at position 0 was found, "
                                    "but failed regex validation " + in->open,
            "an open refusal names the pattern", allowed.error().text);
    }
  }
}

constexpr Part kParts[] = {{'a', accelerator}, {'x', shell}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_part(kParts, data, size);
  return 0;
}
