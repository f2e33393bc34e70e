// Entry point: registers every part of the host in start-up order, then runs the event loop.
#include <iostream>
#include <string>
#include <vector>

#include "bridge/event_hub.h"
#include "common/file_access.h"
#include "common/process_limits.h"
#include "modules/event/event_module.h"
#include "modules/http/http_module.h"
#include "modules/positioner/positioner.h"
#include "modules/window/window_module.h"
#include "platform/platform.h"
#include "src/main/app.h"
#include "src/main/host_commands.h"
#include "src/main/tray_handler.h"

namespace {

// The main window goes to the middle of its monitor's right edge, from a background task;
// a failed move leaves it where it is.
void register_startup_move(wenk::App& app) {
  app.add_setup([](wenk::App& running) {
    running.runtime().spawn(
        [&platform = running.platform()] { wenk::modules::positioner::schedule_startup_move(platform); });
  });
}

// Saves cut short by a crash may have left temporary files in the data folder; their
// processes are gone, so nobody else will remove them.
void register_stale_save_cleanup(wenk::App& app) {
  app.add_setup([](wenk::App& running) {
    running.runtime().spawn([] {
      try {
        wenk::remove_stale_temporaries((wenk::executable_dir() / "data").string());
      } catch (const std::exception& e) {
        std::cerr << "could not look for interrupted saves: " << e.what() << std::endl;
      }
    });
  });
}

// Window events go out as page events; pages subscribe and create windows through the modules.
void register_events_and_windows(wenk::App& app, wenk::bridge::EventHub& events) {
  app.set_window_events([&events](const std::string& label) { return events.window_events(label); });
  wenk::modules::event::register_event_module(app.router(), events, app.platform());
  wenk::modules::window::register_window_module(
      app.router(), {app.platform(), events, [&app](const wenk::WindowConfig& config, const wenk::bridge::CallContext&) {
                       return app.create_window(config);
                     }});
}

void assemble(wenk::App& app, wenk::bridge::EventHub& events) {
  const std::vector<wenk::platform::TrayItem> menu = wenk::tray_menu();  // quit, separator, hide
  wenk::modules::positioner::register_positioner(app.router(), app.platform());
  register_startup_move(app);
  register_stale_save_cleanup(app);
  app.set_tray(menu, wenk::make_tray_events(app.platform(), std::cout));
  app.router().set_commands(wenk::host_commands(app.runtime(), app.http()));
  register_events_and_windows(app, events);
  wenk::modules::http::register_http_module(app.router(), {app.http(), app.runtime(), app.context().settings.scopes.httpScope, {}});
}

}  // namespace

int main() {
  wenk::raise_open_file_limit();  // before any thread or window exists
  wenk::App app(wenk::platform::make_platform());
  wenk::bridge::EventHub events(app.platform());
  assemble(app, events);
  if (auto error = app.start()) {
    std::cerr << "error while running quelm application: " << *error << std::endl;
    return 1;
  }
  const int status = app.run();
  // Background tasks still running must not hold up the end: the process ends here, as the
  // tray's quit does.
  wenk::exit_now(status);
}
