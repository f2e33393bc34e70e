// Paths relative to a base directory, as both the Path and the Fs module take them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/fs/base_dirs.h"

namespace wenk {

// Where the base directories are on this machine.
struct BaseDirs {
  KnownFolders folders;
  std::string identifier;  // the application identifier, for the App* folders
};

inline constexpr const char* kNoBaseDirText = "Path Error: unable to determine base dir path";

// `path` inside `dir`: added as one element (an absolute path replaces the folder, "" leaves a
// trailing separator), or name by name for Resource so that it stays below the program's
// folder. nullopt when the folder cannot be determined.
std::optional<std::string> in_base_dir(std::string_view path, BaseDirectory dir, const BaseDirs& dirs);

// A base directory code from a message: an unsigned 16-bit number that names one of 1–25.
// Otherwise "invalid value: 26, expected one of: 1, 2, …, 25" (or the u16 decoder's text).
BaseDirectory decode_base_directory(const nlohmann::json& value);

}  // namespace wenk
