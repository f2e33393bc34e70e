#include "common/fs/xdg_base_dir.h"

namespace wenk {

std::optional<std::filesystem::path> xdg_base_dir(const char* value, const char* home, std::string_view fallback) {
  if (value != nullptr && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  if (home != nullptr && std::filesystem::path(home).is_absolute()) return std::filesystem::path(home) / fallback;
  return std::nullopt;
}

}  // namespace wenk
