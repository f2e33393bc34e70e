/*
 * Builds the application in stages and then runs it. The constructor makes the script sink, the
 * built-in schemes and the runtime model around the platform; registrations then fill the members
 * that start() consumes. start() connects the platform, creates the dispatcher, opens the
 * configured windows, adds the tray and runs the set-up steps, stopping at the first failure, and
 * run() enters the event loop. Start-up and run-time windows share open_window(), which turns a
 * configuration into platform options, while events_for() links each window's messages to the
 * dispatcher. Opening copies the current scripts and scheme handlers, so later registrations reach
 * only later windows.
 */
#include "src/main/app.h"

#include <exception>

#include "bridge/dispatcher.h"
#include "bridge/page_scripts.h"
#include "common/channel_key.h"
#include "icons/icon_rgba.h"
#include "src/main/window_script_sink.h"
#include "src/main/window_setup.h"
#include "web/app_page_access.h"
#include "web/app_scheme.h"
#include "web/window_url.h"

namespace wenk {
namespace {

platform::Icon program_icon() {
  const auto pixels = icons::icon_rgba();
  return platform::Icon{{pixels.begin(), pixels.end()}, icons::kIconSize, icons::kIconSize};
}

// Missing package values become an empty name and version "0.0.0"; authors and description keep
// the defaults of PackageInfo. The context refers to the settings and does not copy them.
AppContext build_context(const Settings& s) {
  return AppContext{s,
                    program_icon(),
                    program_icon(),
                    PackageInfo{s.package.productName.value_or(""), s.package.version.value_or("0.0.0")},
                    s.pattern};
}

// Until a handler for the local file scheme is set, its requests fail like a missing file.
platform::SchemeHandler no_local_files(const std::string&) {
  return [](const platform::SchemeRequest&, platform::SchemeRespond respond) { respond(std::nullopt); };
}

}  // namespace

// The platform parameter is empty once platform_ has taken it, so the sink and the runtime model
// are built from *platform_, which is declared before both.
App::App(std::unique_ptr<platform::Platform> platform, const Settings& settings, ProxyLookup proxies)
    : platform_(std::move(platform)),
      context_(build_context(settings)),
      sink_(std::make_shared<WindowScriptSink>(*platform_)),
      schemes_{{"quelm", web::make_app_scheme_handler}, {"asset", no_local_files}},
      runtime_(std::make_unique<RuntimeModel>(*platform_, std::move(proxies))) {}

// Defined here because the header only forward-declares Dispatcher, and unique_ptr needs the
// complete type to delete it. Destruction runs in reverse declaration order: the dispatcher goes
// before the runtime model whose quick() it was given, and the platform goes last.
App::~App() = default;

void App::set_tray(std::vector<platform::TrayItem> menu, platform::TrayEvents events) {
  tray_menu_ = std::move(menu);
  tray_events_ = std::move(events);
}

void App::set_scheme(const std::string& name, SchemeFactory factory) {
  // Replacing in place keeps the registration order; an unknown name is appended. Windows already
  // open keep the handlers made for them.
  for (auto& [scheme, existing] : schemes_) {
    if (scheme == name) {
      existing = std::move(factory);
      return;
    }
  }
  schemes_.emplace_back(name, std::move(factory));
}

Status App::start() {
  if (auto ready = platform_->init(); !ready) return ready;
  bridge::DispatcherOptions options;
  options.app_base_url = std::string(web::kAppBaseUrl);
  options.access = context_.settings.security.dangerousRemoteDomainIpcAccess;
  options.post_main = [&platform = *platform_](std::function<void()> fn) { platform.post_main(std::move(fn)); };
  // Must exist before the first window opens: until then on_message answers false and the message
  // is not dispatched.
  dispatcher_ = std::make_unique<bridge::Dispatcher>(router_, runtime_->quick(), sink_, std::move(options));
  dispatcher_->set_mouse_hook([&platform = *platform_](bridge::WindowId id, bool left_down) {
    // The window is looked up by id on each call, so an event for a window that has gone is
    // dropped.
    if (platform::Window* window = platform.window_by_id(id)) window->edge_mouse(left_down);
  });
  platform_->set_default_icon(context_.window_icon);
  if (auto created = create_startup_windows(); !created) return created;
  if (tray_events_) {
    if (auto tray = platform_->create_tray(context_.tray_icon, tray_menu_, *tray_events_); !tray) return tray;
  }
  // Steps run in the order they were added and may open windows. A step must not call add_setup(),
  // since growing the vector would invalidate this loop.
  for (const SetupStep& step : setup_) step(*this);
  return {};
}

int App::run() { return platform_->run(); }

// The windows of the settings all know each other's labels from their first page on.
Status App::create_startup_windows() {
  // Gathered before anything opens: with windows "a" and "b", asking the platform instead would
  // give the page of "a" a list without "b".
  std::vector<std::string> labels;
  for (const WindowConfig& config : context_.settings.windows) labels.push_back(config.label);
  for (const WindowConfig& config : context_.settings.windows) {
    // The first failure ends the loop; windows opened before it are not closed here.
    if (auto opened = open_window(config, labels); !opened) return fail(opened.error());
  }
  return {};
}

Status App::create_window(const WindowConfig& config) {
  if (auto opened = open_window(config, window_labels()); !opened) return fail(opened.error());
  return {};
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (platform::Window* window : platform_->windows()) labels.push_back(window->label());
  return labels;
}

Result<platform::Window*> App::open_window(const WindowConfig& config, std::vector<std::string> labels) {
  const std::optional<std::string> url = web::app_window_url(config.url);
  if (!url) return fail("failed to create window: invalid url `" + config.url + "`");
  platform::WindowOptions options;
  options.window = window_setup(config);
  options.url = *url;
  // Anything thrown while making the key or the scripts becomes an ordinary failure, before a
  // platform window exists.
  try {
    bridge::PageScriptOptions scripts;
    scripts.label = config.label;
    scripts.labels = std::move(labels);
    scripts.global_api = context_.settings.build.withGlobalApi;
    scripts.freeze_prototype = context_.settings.security.freezePrototype;
    scripts.pattern = context_.pattern;
    // One key per window: every document of its top frame gets it from the channel script.
    options.channel_key = random_channel_key();
    // The platform and the channel script must hold the same key, so it is drawn once and copied.
    scripts.channel_key = options.channel_key;
    options.scripts = bridge::page_scripts(scripts);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  options.limited_scripts = limited_scripts_;
  options.may_load = web::may_load_app_page;
  // The origin comes from the resolved URL, not from the text in the configuration.
  options.schemes = schemes_for(web::window_origin(*url));
  return platform_->create_window(options, events_for(config.label));
}

std::vector<std::pair<std::string, platform::SchemeHandler>> App::schemes_for(const std::string& origin) const {
  std::vector<std::pair<std::string, platform::SchemeHandler>> out;
  for (const auto& [name, factory] : schemes_) out.emplace_back(name, factory(origin));
  return out;
}

// The channel goes to the dispatcher with the window as it is when the message arrives.
platform::WindowEvents App::events_for(const std::string& label) {
  platform::WindowEvents events = window_events_ ? window_events_(label) : platform::WindowEvents{};
  // Set after the factory has run, so an on_message it supplied is overwritten; its other events
  // stay. The handler captures the app, which must outlive it.
  events.on_message = [this, label](std::string text, std::uint64_t reply) {
    platform::Window* window = platform_->window_by_label(label);
    if (window == nullptr || !dispatcher_) return false;
    return dispatcher_->on_message(bridge::CallContext{window->id(), label, window->current_url(), reply},
                                   std::move(text));
  };
  return events;
}

}  // namespace wenk
