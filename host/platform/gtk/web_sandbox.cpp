#include "platform/gtk/web_sandbox.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/gtk/engine_storage.h"

namespace wenk::platform::gtk {
namespace {

// Where the engine looks for bubblewrap.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

std::string with_switch(const std::string& cause) {
  return "cannot start: web content runs in the engine's bubblewrap sandbox, and " + cause +
         "; to run web content unconfined instead, start the program with " + kUnconfinedSwitch + "=1";
}

// The engine binds the application's storage folders into the sandbox and aborts when one is
// missing; a home that cannot hold them (a path below a file, say) is refused here instead.
std::optional<std::string> storage_problem(const std::string& app_id) {
  const EngineStorage storage = engine_storage(app_id);
  for (const std::string* folder : {&storage.data, &storage.cache}) {
    if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
      const int error = errno;
      return with_switch("its folder for website data cannot be created (" + *folder + ": " +
                         std::strerror(error) + "; HOME, XDG_DATA_HOME and XDG_CACHE_HOME choose where it goes)");
    }
  }
  return std::nullopt;
}

}  // namespace

bool web_sandbox_wanted() {
  const char* value = std::getenv(kUnconfinedSwitch);
  return value == nullptr || value[0] == '\0' || std::string(value) == "0";
}

std::optional<std::string> web_sandbox_problem() {
  if (!web_sandbox_wanted()) return std::nullopt;
  if (access(kBubblewrap, X_OK) != 0) return with_switch(std::string(kBubblewrap) + " is not installed");
  // The namespaces the engine asks for; a system without user namespaces refuses the first.
  const char* argv[] = {kBubblewrap, "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-user",
                        "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--die-with-parent", "/bin/true",
                        nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, nullptr,
                                &err, &status, &error);
  std::optional<std::string> problem;
  if (!ran) {
    problem = with_switch(std::string("bubblewrap could not be started: ") + error->message);
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string said = err != nullptr ? err : "";
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    if (const auto line = said.find('\n'); line != std::string::npos) said.resize(line);
    problem = with_switch("this system does not let it create one (bwrap: " +
                          (said.empty() ? std::string("no reason given") : said) +
                          "; user namespaces may be switched off)");
  }
  g_free(err);
  // The application id is the program name by now.
  if (!problem && g_get_prgname() != nullptr) problem = storage_problem(g_get_prgname());
  return problem;
}

}  // namespace wenk::platform::gtk
