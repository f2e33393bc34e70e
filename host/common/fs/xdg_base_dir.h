// XDG base directories ($XDG_DATA_HOME and the like). The base-directory rules make a relative
// value invalid: it is ignored, as an unset one is, so that nothing lands below whatever folder
// the program happens to be started in.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace wenk {

// `value` (the variable's, or null when unset) when it is an absolute path; else `home` +
// `fallback` ("/home/u" + ".local/share") when `home` is absolute; else none.
std::optional<std::filesystem::path> xdg_base_dir(const char* value, const char* home, std::string_view fallback);

}  // namespace wenk
