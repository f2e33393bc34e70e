// Where read_file and save_file work, decided once at start-up from where the program runs.
//
// Portable layout (a build folder, an unpacked archive): the data folder sits beside the
// executable; save_file writes "<executable's folder>/data", read_file reads "data" in the
// working directory, so both meet when the program runs from its own folder.
//
// Installed layout (the executable in a bin folder whose share/applications holds the
// program's desktop entry: /usr/bin, /usr/local/bin, ~/.local/bin): the executable's folder
// is not the user's to write and is shared by every user, so both commands work in one
// per-user folder, "$XDG_DATA_HOME/<application identifier>/data", whatever the working
// directory (a menu entry starts the program in the home folder).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/main/host_commands.h"

namespace wenk {

// The installed program's desktop entry, relative to the folder of its executable: named for
// the application id.
std::filesystem::path installed_desktop_entry(std::string_view app_id);

// Reads an environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, with the password database's home folder as the last word on HOME.
EnvLookup process_environment();

bool is_installed_layout(const std::filesystem::path& exe_dir, std::string_view app_id);

// "$XDG_DATA_HOME/<app_id>" ($XDG_DATA_HOME only when absolute, as the base-directory rules
// say; else "$HOME/.local/share"); none when neither is known.
std::optional<std::filesystem::path> user_app_folder(std::string_view app_id, const EnvLookup& env);

// The paths of the file commands for an executable in `exe_dir`. An installed program whose
// per-user folder cannot be determined keeps the portable layout (its writes then fail).
HostCommandPaths data_folder_paths(const std::filesystem::path& exe_dir, std::string_view app_id,
                                   const EnvLookup& env);

// The same for this process: its executable, its environment.
HostCommandPaths data_folder_paths_of_this_program(std::string_view app_id);

}  // namespace wenk
