// The one rule for "does this path climb out of where it starts": a component that is "..".
#pragma once

#include <string_view>

namespace wenk {

// Separators of the paths a rule reads: "/" alone for this system's paths, or both "/" and "\"
// where a path may come written for either flavour.
inline constexpr std::string_view kSlash = "/";
inline constexpr std::string_view kEitherSlash = "/\\";

// True when a component of `path`, split at any of `separators`, is exactly "..".
constexpr bool has_parent_component(std::string_view path, std::string_view separators = kSlash) {
  for (;;) {
    const std::size_t separator = path.find_first_of(separators);
    if (path.substr(0, separator) == "..") return true;
    if (separator == std::string_view::npos) return false;
    path.remove_prefix(separator + 1);
  }
}

}  // namespace wenk
