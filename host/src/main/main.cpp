// Entry point: registers every part of the host in start-up order, then runs the event loop.
#include <iostream>

#include "modules/positioner/positioner.h"
#include "platform/platform.h"
#include "src/main/app.h"
#include "src/main/host_commands.h"
#include "src/main/tray_handler.h"

namespace {

// The main window goes to the middle of its monitor's right edge, from a background task;
// a failed move leaves it where it is.
void register_startup_move(wenk::App& app) {
  app.add_setup([](wenk::App& running) {
    running.runtime().spawn([&platform = running.platform()] { wenk::modules::positioner::schedule_startup_move(platform); });
  });
}

void assemble(wenk::App& app) {
  const std::vector<wenk::platform::TrayItem> menu = wenk::tray_menu();  // quit, separator, hide
  wenk::modules::positioner::register_positioner(app.router(), app.platform());
  register_startup_move(app);
  app.router().set_commands(wenk::host_commands(app.runtime(), app.http()));
  app.set_tray(menu, wenk::make_tray_events(app.platform(), std::cout));
}

}  // namespace

int main() {
  wenk::App app(wenk::platform::make_platform());
  assemble(app);
  if (auto error = app.start()) {
    std::cerr << "error while running quelm application: " << *error << std::endl;
    return 1;
  }
  const int status = app.run();
  // Background tasks still running must not hold up the end: the process ends here, as the
  // tray's quit does.
  wenk::exit_now(status);
}
