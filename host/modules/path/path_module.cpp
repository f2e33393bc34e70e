/*
 * Answers path questions from pages. The table built by variant() decodes each message into a
 * PathMessage holding just the members its command reads, and run_path_command() dispatches on the
 * command to the shared path operations. Decoding happens in the router's handler, the work on a
 * worker thread, which also looks up the current directory when the command needs it.
 */
#include "modules/path/path_module.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/text/json_decode.h"
#include "common/fs/os_error.h"
#include "common/fs/path_text.h"

namespace wenk::modules::path {

using namespace path_text;  // the path operations this module answers with

namespace {

using Json = nlohmann::json;
using Command = PathMessage::Command;
using decode::ObjectReader;

constexpr std::string_view kExpected = "internally tagged enum PathApi";

// Each command names the members it reads; other members are ignored.
struct Members {
  bool path = false, paths = false, directory = false, ext = false;
};

decode::Variant<PathMessage> variant(std::string_view name, Command command, Members members) {
  // Captures by value, since the returned function outlives this call. `value` must not be null.
  return {name, [command, members](const Json* value) {
            ObjectReader r(*value, kExpected, "cmd");
            PathMessage m;
            m.command = command;
            if (members.path) m.path = r.required<std::string>("path");
            if (members.paths) m.paths = r.required<std::vector<std::string>>("paths");
            if (members.directory) {
              // Without a directory the member stays unset, which makes resolvePath return the
              // path as given.
              if (const Json* dir = r.find_non_null("directory")) m.directory = decode_base_directory(*dir);
            }
            if (members.ext) m.ext = r.optional<std::string>("ext");
            return m;
          }};
}

const decode::Variant<PathMessage> kVariants[] = {
    variant("resolvePath", Command::ResolvePath, {.path = true, .directory = true}),
    variant("resolve", Command::Resolve, {.paths = true}),
    variant("normalize", Command::Normalize, {.path = true}),
    variant("join", Command::Join, {.paths = true}),
    variant("dirname", Command::Dirname, {.path = true}),
    variant("extname", Command::Extname, {.path = true}),
    variant("basename", Command::Basename, {.path = true, .ext = true}),
    variant("isAbsolute", Command::IsAbsolute, {.path = true}),
};

Result<Json> text_result(Result<std::string> text) {
  if (!text) return fail(text.error());
  return Json(std::move(*text));
}

Result<std::string> current_dir() {
  std::string buffer(4096, '\0');
  // ERANGE means the buffer was too small. A 5000-byte directory fails at 4096 and fits after one
  // doubling to 8192; other errors end the loop with their text.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return fail(os_error_text(errno));
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the string at the terminator getcwd() wrote, dropping the unused rest of the buffer.
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace

PathMessage decode_path_message(const Json& message) {
  return decode::decode_internally_tagged<PathMessage>(message, "cmd", kVariants, kExpected);
}

// `cwd` is used by Resolve alone; callers may pass an empty one for the other commands.
Result<Json> run_path_command(const PathMessage& m, const BaseDirs& dirs, const std::string& cwd) {
  constexpr auto flavour = kHostFlavour;
  switch (m.command) {
    case Command::ResolvePath: {
      // The path goes back untouched, not normalised.
      if (!m.directory) return Json(m.path);
      auto joined = in_base_dir(m.path, *m.directory, dirs);
      if (!joined) return fail(kNoBaseDirText);
      return Json(std::move(*joined));
    }
    case Command::Resolve: return Json(resolve(m.paths, cwd, flavour));
    case Command::Normalize: return Json(normalize(m.path, flavour));
    case Command::Join: return Json(join(m.paths, flavour));
    // These three operations can fail, so their results go through text_result(), which passes the
    // error on.
    case Command::Dirname: return text_result(dirname(m.path, flavour));
    case Command::Extname: return text_result(extname(m.path, flavour));
    case Command::Basename: return text_result(basename(m.path, m.ext, flavour));
    case Command::IsAbsolute: return Json(is_absolute(m.path, flavour));
  }
  // The switch has no default, so a compiler can warn about a Command left out; this line catches
  // values outside the listed ones.
  return fail("unknown path command");
}

void register_path_module(bridge::Router& router, BaseDirs dirs) {
  // Shared by the handler and each task it creates, so a task still holds the directories while it
  // runs.
  auto shared = std::make_shared<const BaseDirs>(std::move(dirs));
  router.set_module("Path", [shared](const bridge::CallContext&, const Json& json) {
    auto message = std::make_shared<const PathMessage>(decode_path_message(json));
    return bridge::on_worker([shared, message](bridge::Answer answer) {
      std::string cwd;
      // Asked for only when needed, so that a working directory that cannot be read does not fail
      // the other commands. It is read when the task runs, not when the message arrives.
      if (message->command == Command::Resolve) {
        auto dir = current_dir();
        if (!dir) return answer.fail(dir.error().text);
        cwd = std::move(*dir);
      }
      auto result = run_path_command(*message, *shared, cwd);
      if (result) {
        answer.ok(*result);
      } else {
        answer.fail(result.error().text);
      }
    });
  });
}

}  // namespace wenk::modules::path
