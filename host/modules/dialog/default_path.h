// Where a file dialog starts, from the page's default path: an existing directory is the
// starting folder; anything else (an existing file, or a path that does not exist) names its
// parent as the folder, when it has one, and its last component as the proposed file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wenk::modules::dialog {

struct StartLocation {
  std::optional<std::string> folder;
  std::optional<std::string> file_name;
  bool operator==(const StartLocation&) const = default;
};

// The rule alone; `is_directory` tells whether the path names an existing directory.
StartLocation start_location(std::string_view default_path, bool is_directory);

// The rule with the file system asked (follows symbolic links).
StartLocation start_location(std::string_view default_path);

}  // namespace wenk::modules::dialog
