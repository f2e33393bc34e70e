#include "modules/shell/system_open.h"

#include <memory>

#include <gio/gio.h>

#include "common/proc/child_spawn.h"
#include "modules/shell/open_program.h"

namespace wenk::modules::shell {
namespace {

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
  void operator()(GError* e) const { g_error_free(e); }
  void operator()(GFile* f) const { g_object_unref(f); }
};

// A text with a URI scheme is opened as a URI; anything else is a file path.
std::string uri_for(const std::string& path) {
  if (std::unique_ptr<gchar, GFree> scheme{g_uri_parse_scheme(path.c_str())}) return path;
  std::unique_ptr<GFile, GFree> file{g_file_new_for_path(path.c_str())};
  std::unique_ptr<gchar, GFree> uri{g_file_get_uri(file.get())};
  return uri.get();
}

}  // namespace

Status system_open(const std::string& path, const std::optional<std::string>& program) {
  if (program) {
    SpawnSpec spec;
    const auto argv = open_argv(*program, path);
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.stdio = SpawnSpec::Stdio::Inherited;
    auto child = spawn_child(spec);
    if (!child) return fail(child.error());
    reap_when_done(std::move(*child));
    return {};
  }
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri_for(path).c_str(), nullptr, &raw_error)) return {};
  std::unique_ptr<GError, GFree> error{raw_error};
  return fail(error ? error->message : "no handler for this path");
}

}  // namespace wenk::modules::shell
