// XDG base and user directories as GLib reads them (environment and user-dirs.dirs).
#include <glib.h>

#include <system_error>

#include "common/fs/xdg_base_dir.h"
#include "platform/known_folders.h"

namespace wenk::platform {
namespace {

std::optional<std::filesystem::path> folder(const gchar* path) {
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::filesystem::path(path);
}

std::optional<std::filesystem::path> user_dir(GUserDirectory which) { return folder(g_get_user_special_dir(which)); }

}  // namespace

KnownFolders known_folders() {
  KnownFolders f;
  f.audio = user_dir(G_USER_DIRECTORY_MUSIC);
  f.desktop = user_dir(G_USER_DIRECTORY_DESKTOP);
  f.document = user_dir(G_USER_DIRECTORY_DOCUMENTS);
  f.download = user_dir(G_USER_DIRECTORY_DOWNLOAD);
  f.picture = user_dir(G_USER_DIRECTORY_PICTURES);
  f.public_share = user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  f.template_ = user_dir(G_USER_DIRECTORY_TEMPLATES);
  f.video = user_dir(G_USER_DIRECTORY_VIDEOS);
  // A relative XDG base directory is ignored (GLib would hand it on as it is).
  f.cache = xdg_base_dir(g_getenv("XDG_CACHE_HOME"), g_get_home_dir(), ".cache");
  f.config = xdg_base_dir(g_getenv("XDG_CONFIG_HOME"), g_get_home_dir(), ".config");
  f.data = xdg_base_dir(g_getenv("XDG_DATA_HOME"), g_get_home_dir(), ".local/share");
  f.home = folder(g_get_home_dir());
  f.temp = folder(g_get_tmp_dir());
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) f.resource = exe.parent_path();
  return f;
}

}  // namespace wenk::platform
