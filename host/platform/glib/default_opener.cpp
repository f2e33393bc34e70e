// The desktop's default handlers as GIO knows them (MIME and URI-scheme associations).
#include <gio/gio.h>

#include <memory>

#include "platform/default_opener.h"

namespace wenk::platform {
namespace {

// One deleter for three GLib types: the pointer's type picks the matching release call, and
// unique_ptr skips it for null.
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
  void operator()(GError* e) const { g_error_free(e); }
  void operator()(GFile* f) const { g_object_unref(f); }
};

// Text that already has a scheme passes through unchanged. A path becomes a file URI, with a
// relative one resolved against the current directory and characters such as spaces escaped.
std::string uri_for(const std::string& path) {
  if (std::unique_ptr<gchar, GFree> scheme{g_uri_parse_scheme(path.c_str())}) return path;
  std::unique_ptr<GFile, GFree> file{g_file_new_for_path(path.c_str())};
  std::unique_ptr<gchar, GFree> uri{g_file_get_uri(file.get())};
  return uri.get();
}

}  // namespace

Status open_with_default_handler(const std::string& path) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri_for(path).c_str(), nullptr, &raw_error)) return {};
  std::unique_ptr<GError, GFree> error{raw_error};
  return fail(error ? error->message : "no handler for this path");
}

}  // namespace wenk::platform
