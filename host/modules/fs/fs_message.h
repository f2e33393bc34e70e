// The Fs module message: {cmd, ...members}, paths optionally relative to a base directory.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/fs/base_dirs.h"

namespace wenk::modules::fs {

struct FsMessage {
  enum class Command {
    ReadFile, ReadTextFile, WriteFile, ReadDir, CopyFile, CreateDir, RemoveDir, RemoveFile, RenameFile, Exists,
  };
  Command command = Command::Exists;
  std::string path;    // `path`, `source` or `oldPath`
  std::string second;  // `destination` or `newPath`
  std::string contents;  // writeFile: the bytes
  std::optional<BaseDirectory> dir;
  bool recursive = false;
};

inline constexpr const char* kTraverseText = "cannot traverse directory, rewrite the path without the use of `../`";

// Throws decode::DecodeError with the decoder's text: a missing member, a path with a ".."
// component, a base directory outside 1–25, a byte outside 0–255, an unknown `cmd`.
FsMessage decode_fs_message(const nlohmann::json& message);

}  // namespace wenk::modules::fs
