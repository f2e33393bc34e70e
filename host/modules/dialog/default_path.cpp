#include "modules/dialog/default_path.h"

#include <sys/stat.h>

namespace wenk::modules::dialog {

StartLocation start_location(std::string_view path, bool is_directory) {
  if (path.empty()) return {};
  if (is_directory) return {std::string(path), std::nullopt};
  // "a/b/" names b, as "a/b" does.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  StartLocation start;
  if (slash != std::string_view::npos) {
    // The parent keeps its root ("/x" starts in "/"); repeated slashes before the name go.
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    start.folder = std::string(parent.empty() ? "/" : parent);
  }
  // "." and ".." name a folder, not a file to propose.
  if (!name.empty() && name != "." && name != "..") start.file_name = std::string(name);
  return start;
}

StartLocation start_location(std::string_view default_path) {
  struct stat info {};
  const std::string path(default_path);
  const bool is_directory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return start_location(default_path, is_directory);
}

}  // namespace wenk::modules::dialog
