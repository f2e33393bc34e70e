// The well-known base directories pages name by number (1 Audio … 25 AppLog), where they are on
// this machine, and the "$HOME"-style variables that stand for them in scope patterns.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wenk {

enum class BaseDirectory : std::uint16_t {
  Audio = 1, Cache, Config, Data, LocalData, Desktop, Document, Download, Executable, Font, Home,
  Picture, Public, Runtime, Template, Video, Resource, App, Log, Temp, AppConfig, AppData,
  AppLocalData, AppCache, AppLog,
};
inline constexpr std::uint16_t kBaseDirectoryCount = 25;

// nullopt for a number outside 1–25.
std::optional<BaseDirectory> base_directory_from_code(std::uint64_t code);
// "Audio", "AppLocalData", …
std::string_view base_directory_name(BaseDirectory dir);

// The folders the system gives (the platform fills them in; tests fill in their own). Every
// other base directory derives from these and the application identifier.
struct KnownFolders {
  std::optional<std::filesystem::path> audio, cache, config, data, desktop, document, download, home,
      picture, public_share, template_, video, resource, temp;
};

// Where `dir` is, or nullopt when it cannot be determined (Executable, Font and Runtime never can).
// App* folders are the matching system folder + `identifier`; AppLog adds "logs".
std::optional<std::filesystem::path> base_directory_path(BaseDirectory dir, const KnownFolders& folders,
                                                         std::string_view identifier);

// A settings pattern with its leading variable replaced ("$HOME/x" → "/home/u/x"). A pattern
// without a variable is returned unchanged; one whose directory cannot be determined gives nullopt.
std::optional<std::string> expand_scope_variable(std::string_view pattern, const KnownFolders& folders,
                                                 std::string_view identifier);

}  // namespace wenk
