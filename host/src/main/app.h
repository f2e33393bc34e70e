// The running application: the platform, the runtime model (threads and queues, see
// runtime_model.h), the bridge and the windows, assembled at start-up and shared by everything
// registered with it.
//
// Threading: everything here runs on the user-interface thread, except runtime() and
// scripts(), which are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/router.h"
#include "common/net/http_client.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "src/main/runtime_model.h"

namespace wenk::bridge {
class Dispatcher;
}

namespace wenk {

struct PackageInfo {
  std::string name;
  std::string version = "0.0.0";
  std::string authors = "you";
  std::string description = "A Quelm App";
};

// What start-up hands to the platform and the modules; fixed from start() on.
struct AppContext {
  const Settings& settings;
  platform::Icon window_icon;  // 128 x 128 RGBA
  platform::Icon tray_icon;    // a second copy of the same pixels
  PackageInfo package;
  std::string pattern;  // "brownfield"
};

class App {
 public:
  // Handler of one private scheme for a window, given the window's origin.
  using SchemeFactory = std::function<platform::SchemeHandler(const std::string& origin)>;
  // Events of a window labelled `label`; on_message is filled in by the app afterwards.
  using WindowEventsFactory = std::function<platform::WindowEvents(const std::string& label)>;
  using SetupStep = std::function<void(App&)>;

  // `settings` must outlive the app. `proxies`: see RuntimeModel.
  App(std::unique_ptr<platform::Platform> platform, const Settings& settings, ProxyLookup proxies = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- registration, before start() --------------------------------------------------------
  bridge::Router& router() { return router_; }
  void set_tray(std::vector<platform::TrayItem> menu, platform::TrayEvents events);
  // Runs once the windows of the settings exist, before the event loop.
  void add_setup(SetupStep step) { setup_.push_back(std::move(step)); }
  void set_window_events(WindowEventsFactory factory) { window_events_ = std::move(factory); }
  // Replaces a scheme's handler; "quelm" (app scheme) and "asset" are registered, in this order.
  void set_scheme(const std::string& name, SchemeFactory factory);
  // A script every window runs, before its page scripts, in the documents it allows.
  void add_limited_script(platform::LimitedScript script) { limited_scripts_.push_back(std::move(script)); }

  // Connects to the window system, creates the windows of the settings and the tray icon, and
  // runs the set-up steps. Returns the platform's description of a failure.
  Status start();
  // The event loop; returns the exit status (0 once the last window is gone).
  int run();

  // ---- services ------------------------------------------------------------------------------
  platform::Platform& platform() { return *platform_; }
  RuntimeModel& runtime() { return *runtime_; }
  // The shared HTTP client (one curl thread for the whole program).
  HttpClient& http() { return runtime_->http(); }
  std::shared_ptr<bridge::ScriptSink> scripts() { return sink_; }
  const AppContext& context() const { return context_; }

  // ---- windows -------------------------------------------------------------------------------
  // Creates a window at run time with the same wiring as the windows of the settings; its
  // pages list the labels of every window open now. Returns the failure text, or none.
  Status create_window(const WindowConfig& config);
  std::vector<std::string> window_labels() const;

 private:
  Result<platform::Window*> open_window(const WindowConfig& config, std::vector<std::string> labels);
  platform::WindowEvents events_for(const std::string& label);
  std::vector<std::pair<std::string, platform::SchemeHandler>> schemes_for(const std::string& origin) const;
  Status create_startup_windows();

  std::unique_ptr<platform::Platform> platform_;
  AppContext context_;
  bridge::Router router_;
  std::shared_ptr<bridge::ScriptSink> sink_;
  std::vector<std::pair<std::string, SchemeFactory>> schemes_;
  std::vector<platform::TrayItem> tray_menu_;
  std::optional<platform::TrayEvents> tray_events_;
  std::vector<SetupStep> setup_;
  WindowEventsFactory window_events_;
  std::vector<platform::LimitedScript> limited_scripts_;
  // Declared last: destroyed first, so no worker outlives what its tasks use.
  std::unique_ptr<RuntimeModel> runtime_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

}  // namespace wenk
