/*
 * Decodes a page's JSON message into one of the shell commands. The value of the "cmd" member
 * selects a decoder from a table, and that decoder reads its members one after another, with
 * helpers for those that come in several forms. The first member that does not fit ends the
 * decoding, so a caller gets either a complete command or an error.
 */
#include "modules/shell/shell_message.h"

#include "common/text/json_decode.h"
#include "modules/shell/open_program.h"

namespace wenk::modules::shell {
namespace {

using decode::ObjectReader;
using Json = nlohmann::json;

constexpr std::string_view kTag = "cmd";

// Three forms are accepted and stay distinct in the result: null gives monostate, "-l" gives one
// string, and ["-l", "-a"] gives a vector of two. A single string is not split at spaces here.
ExecuteArgs decode_args(const Json& value) {
  return decode::decode_untagged<ExecuteArgs>(value, "ExecuteArgs",
                                              {
                                                  [](const Json& v) -> ExecuteArgs {
                                                    if (!v.is_null()) decode::fail_invalid_type(v, "unit");
                                                    return std::monostate{};
                                                  },
                                                  [](const Json& v) -> ExecuteArgs { return decode::as<std::string>(v); },
                                                  [](const Json& v) -> ExecuteArgs {
                                                    return decode::as<std::vector<std::string>>(v);
                                                  },
                                              });
}

// Text is taken as its UTF-8 bytes, a list as raw byte values: "hi" and [104, 105] give the same
// buffer. The list form can carry bytes that are not valid UTF-8.
std::string decode_buffer(const Json& value) {
  return decode::decode_untagged<std::string>(value, "Buffer",
                                              {
                                                  [](const Json& v) { return decode::as<std::string>(v); },
                                                  [](const Json& v) {
                                                    const auto bytes = decode::as<std::vector<std::uint8_t>>(v);
                                                    // Built from the iterator range, so zero bytes in
                                                    // the list are kept and do not end the string.
                                                    return std::string(bytes.begin(), bytes.end());
                                                  },
                                              });
}

// Only sidecar has a default. The others stay empty when not given, which keeps "no encoding
// named" apart from a named one; without a name, output has to be UTF-8.
CommandOptions decode_options(const Json& value) {
  ObjectReader reader(value, "struct CommandOptions");
  CommandOptions options;
  options.sidecar = reader.value_or<bool>("sidecar", false);
  options.cwd = reader.optional<std::string>("cwd");
  options.env = reader.optional<std::map<std::string, std::string>>("env");
  options.encoding = reader.optional<std::string>("encoding");
  return options;
}

ShellMessage execute(const Json* message) {
  ObjectReader reader(*message, "struct variant ShellCmd::Execute", kTag);
  Execute execute;
  execute.program = reader.required<std::string>("program");
  execute.args = decode_args(reader.member("args"));
  execute.on_event_fn = reader.required<std::uint32_t>("onEventFn");
  execute.options = decode_options(reader.member("options"));
  return execute;
}

ShellMessage stdin_write(const Json* message) {
  ObjectReader reader(*message, "struct variant ShellCmd::StdinWrite", kTag);
  StdinWrite write;
  write.pid = reader.required<std::uint32_t>("pid");
  write.buffer = decode_buffer(reader.member("buffer"));
  return write;
}

ShellMessage kill_child(const Json* message) {
  ObjectReader reader(*message, "struct variant ShellCmd::KillChild", kTag);
  return KillChild{reader.required<std::uint32_t>("pid")};
}

ShellMessage open(const Json* message) {
  ObjectReader reader(*message, "struct variant ShellCmd::Open", kTag);
  Open open;
  open.path = reader.required<std::string>("path");
  // The name is resolved while decoding, so a command that carries a program already holds the
  // system's name: "Chrome" arrives here and "google-chrome" is stored. An unknown name fails the
  // whole message with open_program's text, and no command is produced.
  if (const auto with = reader.optional<std::string>("with")) {
    auto program = open_program(*with);
    if (!program) decode::fail(program.error().text);
    open.with = std::move(*program);
  }
  return open;
}

// The keys are the exact "cmd" values pages send, so renaming one breaks its callers. A new
// command needs an entry here as well as its alternative in ShellMessage.
const decode::Variant<ShellMessage> kVariants[] = {
    {"execute", execute},
    {"stdinWrite", stdin_write},
    {"killChild", kill_child},
    {"open", open},
};

}  // namespace

ShellMessage decode_shell_message(const Json& message) {
  return decode::decode_internally_tagged<ShellMessage>(message, kTag, kVariants, "internally tagged enum ShellCmd");
}

}  // namespace wenk::modules::shell
