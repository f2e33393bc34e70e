// The ten file-system commands, each on a path resolved against its base directory and checked
// against the scope. Failures carry the command's prefix and the system's text
// ("path: /a/b: No such file or directory (os error 2)").
//
// Where the plain operation could lose or leak data, these do the sound thing instead:
// writes replace the file whole where that keeps all an in-place write keeps
// (common/fs/file_replace.h), a copy onto the same file is refused (it would empty it), a
// recursive removal never follows a symlink, moving or removing a folder needs the scope to
// admit everything beneath it, listings show only what the scope admits and enter each
// directory once, and nothing is opened through a symlink swapped in after the check. Trees
// are walked by descriptor (modules/fs/dir_tree.h), at a cost that follows their entries.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/fs/base_dir_join.h"
#include "common/fs/fs_scope.h"
#include "common/result.h"
#include "modules/fs/fs_message.h"

namespace wenk::modules::fs {

struct FsContext {
  const FsScope& scope;
  const BaseDirs& dirs;
};

// A file's bytes (readFile), kept apart so that the answer can be written without a JSON tree.
struct FileBytes {
  std::string bytes;
};
// An answer already written as JSON text (a listing).
struct JsonText {
  std::string text;
};
using FsValue = std::variant<nlohmann::json, FileBytes, JsonText>;

Result<FsValue> run_fs_command(const FsMessage& message, const FsContext& context);

// The bytes a readFile or readTextFile of `message` will have in flight (what it reads and the
// text of its answer), taken from the process's budget before it runs; 0 for other commands
// and for paths the command will refuse anyway.
std::size_t read_cost(const FsMessage& message, const FsContext& context);

}  // namespace wenk::modules::fs
