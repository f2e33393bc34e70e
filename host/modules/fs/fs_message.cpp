/*
 * Turns a JSON message into an FsMessage by matching its "cmd" against a table whose rows pair a
 * command with the shape of its members. One generic decoder, built per row from that shape, reads
 * the paths, contents and options in a fixed order and stops at the first bad one by throwing.
 * Paths are screened for parent components here but not resolved or checked against the scope.
 */
#include "modules/fs/fs_message.h"

#include <vector>

#include "common/fs/base_dir_join.h"
#include "common/text/json_decode.h"
#include "common/fs/parent_component.h"

namespace wenk::modules::fs {
namespace {

using Json = nlohmann::json;
using Command = FsMessage::Command;
using decode::ObjectReader;

constexpr std::string_view kExpected = "internally tagged enum FsApi";

// A path member: a string naming no parent directory.
std::string safe_path(const ObjectReader& r, std::string_view name) {
  const Json& value = r.member(name);
  if (!value.is_string()) decode::fail_invalid_type(value, "path string");
  std::string path = value.get<std::string>();
  // Tested on the text as sent, so "a/../b" is refused even though it would stay below its base
  // directory.
  if (has_parent_component(path)) decode::fail(kTraverseText);
  return path;
}

enum class Options { File, Dir };

void read_options(const ObjectReader& r, Options kind, FsMessage& m) {
  const Json* options = r.find_non_null("options");
  // Absent or null options leave the defaults of FsMessage: no base directory, not recursive.
  if (!options) return;
  ObjectReader o(*options, kind == Options::File ? "struct FileOperationOptions" : "struct DirOperationOptions");
  if (const Json* dir = o.find_non_null("dir")) m.dir = decode_base_directory(*dir);
  // The file commands do not read `recursive`, so for them it stays false.
  if (kind == Options::Dir) m.recursive = o.value_or<bool>("recursive", false);
}

// The table fills these by position, so reordering the fields would silently change what its rows
// mean.
struct Shape {
  std::string_view first;        // path member
  std::string_view second;       // second path member, if any
  bool contents = false;
  Options options = Options::File;
};

decode::Variant<FsMessage> variant(std::string_view name, Command command, Shape shape) {
  return {name, [command, shape](const Json* value) {
            ObjectReader r(*value, kExpected, "cmd");
            FsMessage m;
            m.command = command;
            // With several bad members the earliest read here is the one reported.
            m.path = safe_path(r, shape.first);
            if (!shape.second.empty()) m.second = safe_path(r, shape.second);
            if (shape.contents) m.contents = decode::byte_string(r.member("contents"));
            read_options(r, shape.options, m);
            return m;
          }};
}

// For example, {"path", {}, true} is one path, no second path and required contents, with file
// options by default.
const decode::Variant<FsMessage> kVariants[] = {
    variant("readFile", Command::ReadFile, {"path", {}}),
    variant("readTextFile", Command::ReadTextFile, {"path", {}}),
    variant("writeFile", Command::WriteFile, {"path", {}, true}),
    variant("readDir", Command::ReadDir, {"path", {}, false, Options::Dir}),
    variant("copyFile", Command::CopyFile, {"source", "destination"}),
    variant("createDir", Command::CreateDir, {"path", {}, false, Options::Dir}),
    variant("removeDir", Command::RemoveDir, {"path", {}, false, Options::Dir}),
    variant("removeFile", Command::RemoveFile, {"path", {}}),
    variant("renameFile", Command::RenameFile, {"oldPath", "newPath"}),
    variant("exists", Command::Exists, {"path", {}}),
};

}  // namespace

FsMessage decode_fs_message(const Json& message) {
  return decode::decode_internally_tagged<FsMessage>(message, "cmd", kVariants, kExpected);
}

}  // namespace wenk::modules::fs
