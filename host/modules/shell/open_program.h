// The programs a page may name to open a path with (`with` of the shell module's `open`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace wenk::modules::shell {

// The program's name as handed to the system ("Chrome" → "google-chrome"), or
// "unknown program name: <name as sent>".
Result<std::string> open_program(std::string_view name);

// The argument vector that opens `path` with `program` (a name from open_program): the
// program, its sub-command where it needs one ("gio" opens with "gio open"), then the path
// as one argument.
std::vector<std::string> open_argv(const std::string& program, const std::string& path);

}  // namespace wenk::modules::shell
