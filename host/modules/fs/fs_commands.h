// The ten file-system commands, each on a path resolved against its base directory and checked
// against the scope. Failures carry the command's prefix and the system's text
// ("path: /a/b: No such file or directory (os error 2)").
//
// Where the plain operation could lose or leak data, these do the sound thing instead:
// writes go to a temporary file that is renamed over the target (a failure leaves the old
// content), a copy onto the same file is refused (it would empty it), a recursive removal
// never follows a symlink, a recursive listing enters each directory once and only where the
// scope admits it, and nothing is opened through a symlink swapped in after the check.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/fs_scope.h"
#include "common/result.h"
#include "modules/fs/fs_message.h"
#include "modules/path/base_dir_join.h"

namespace wenk::modules::fs {

// Most entries one readDir answers (recursive listings included).
inline constexpr std::size_t kMaxDirEntries = 100000;
// Deepest directory tree a recursive removeDir descends.
inline constexpr int kMaxRemoveDepth = 256;

struct FsContext {
  const FsScope& scope;
  const path::BaseDirs& dirs;
};

// A file's bytes (readFile), kept apart so that the answer can be written without a JSON tree.
struct FileBytes {
  std::string bytes;
};
using FsValue = std::variant<nlohmann::json, FileBytes>;

Result<FsValue> run_fs_command(const FsMessage& message, const FsContext& context);

// "[1,2,255]": the JSON array text of `bytes`.
std::string byte_array_json(std::string_view bytes);

}  // namespace wenk::modules::fs
