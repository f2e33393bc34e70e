#include "platform/gtk/engine_storage.h"

#include <glib.h>

#include <string_view>

#include "common/fs/xdg_base_dir.h"
#include "platform/gtk/gobject_ptr.h"

namespace wenk::platform::gtk {
namespace {

// Below an XDG base directory: a relative value of the variable is ignored (GLib would hand it
// on, and the storage would land below the working directory); `glib_default` serves where not
// even the home folder is known.
std::string storage_folder(const char* variable, std::string_view fallback, const char* glib_default,
                           const std::string& app_id) {
  const auto base = xdg_base_dir(g_getenv(variable), g_get_home_dir(), fallback);
  GCharPtr path(g_build_filename(base ? base->c_str() : glib_default, app_id.c_str(), nullptr));
  return path.get();
}

}  // namespace

EngineStorage engine_storage(const std::string& app_id) {
  return {storage_folder("XDG_DATA_HOME", ".local/share", g_get_user_data_dir(), app_id),
          storage_folder("XDG_CACHE_HOME", ".cache", g_get_user_cache_dir(), app_id)};
}

}  // namespace wenk::platform::gtk
