/*
 * Chooses the folders that the file commands read from and write to. The installed desktop entry
 * beside the executable's folder decides the layout: when it is there and a per-user folder can be
 * found, both commands are pointed at that folder, otherwise the portable paths stay. The
 * environment comes in as a lookup function, so the choice can be made for given values as well as
 * for this process.
 */
#include "src/main/data_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <system_error>
#include <vector>

#include "common/fs/xdg_base_dir.h"

namespace wenk {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> password_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit, hence the fallback size. The entry's strings
  // point into this buffer, so the result is copied out before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is reported as success with a null result, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    // A variable set to an empty string counts as unset, so an empty HOME also falls back to the
    // password database.
    if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') return std::string(value);
    if (std::string_view(name) == "HOME") return password_home();
    return std::nullopt;
  };
}

fs::path installed_desktop_entry(std::string_view app_id) {
  return fs::path("../share/applications") / (std::string(app_id) + ".desktop");
}

bool is_installed_layout(const fs::path& exe_dir, std::string_view app_id) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable entry answer false and not throw.
  return fs::is_regular_file(exe_dir / installed_desktop_entry(app_id), error);
}

std::optional<fs::path> user_app_folder(std::string_view app_id, const EnvLookup& env) {
  const auto data_home = env("XDG_DATA_HOME");
  const auto home = env("HOME");
  const auto base = xdg_base_dir(data_home ? data_home->c_str() : nullptr, home ? home->c_str() : nullptr, ".local/share");
  if (!base) return std::nullopt;
  return *base / app_id;
}

HostCommandPaths data_folder_paths(const fs::path& exe_dir, std::string_view app_id, const EnvLookup& env) {
  HostCommandPaths paths;
  const std::optional<fs::path> folder =
      is_installed_layout(exe_dir, app_id) ? user_app_folder(app_id, env) : std::nullopt;
  if (!folder) {
    // The portable case changes only the write side; read_dir keeps its default, relative to the
    // working directory.
    paths.exe_dir = [exe_dir] { return exe_dir; };
    return paths;
  }
  // save_file writes "<exe_dir()>/data": the per-user folder takes the executable's place.
  paths.exe_dir = [folder = *folder] { return folder; };
  // With folder /home/u/.local/share/app, reads and writes both use /home/u/.local/share/app/data.
  paths.read_dir = *folder / "data";
  return paths;
}

HostCommandPaths data_folder_paths_of_this_program(std::string_view app_id) {
  try {
    return data_folder_paths(executable_dir(), app_id, process_environment());
  } catch (const std::system_error& e) {
    // save_file asks for the executable's folder again and answers the same error to the page.
    std::cerr << "cannot locate the program's executable: " << e.what() << std::endl;
    return HostCommandPaths{};
  }
}

}  // namespace wenk
