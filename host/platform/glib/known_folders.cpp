// XDG base and user directories as GLib reads them (environment and user-dirs.dirs).
#include <glib.h>

#include <system_error>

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
  f.cache = folder(g_get_user_cache_dir());
  f.config = folder(g_get_user_config_dir());
  f.data = folder(g_get_user_data_dir());
  f.home = folder(g_get_home_dir());
  f.temp = folder(g_get_tmp_dir());
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) f.resource = exe.parent_path();
  return f;
}

}  // namespace wenk::platform
