// Entry point: registers every part of the host in start-up order, then runs the event loop.
#include <iostream>
#include <string>
#include <vector>

#include "bridge/event_hub.h"
#include "common/fs/file_replace.h"
#include "common/proc/child_watcher.h"
#include "common/proc/process_setup.h"
#include "modules/app/app_module.h"
#include "modules/clipboard/clipboard_module.h"
#include "modules/dialog/dialog_module.h"
#include "modules/event/event_module.h"
#include "modules/global_shortcut/shortcut_module.h"
#include "modules/http/http_module.h"
#include "modules/notification/notification_module.h"
#include "modules/os/os_module.h"
#include "modules/positioner/positioner.h"
#include "modules/process/process_module.h"
#include "modules/shell/shell_module.h"
#include "modules/window/window_module.h"
#include "platform/default_opener.h"
#include "platform/known_folders.h"
#include "platform/platform.h"
#include "platform/proxy_lookup.h"
#include "settings/settings.h"
#include "src/main/app.h"
#include "src/main/data_folders.h"
#include "src/main/file_modules.h"
#include "src/main/host_commands.h"
#include "src/main/local_files.h"
#include "src/main/tray_handler.h"

namespace {

// Every way out of the program ends the event loop first (so the toolkit hands the text this
// program put on the clipboard to the clipboard manager), then here: running children killed
// and reaped, then the process exit (background tasks still running must not hold it up).
[[noreturn]] void shut_down(wenk::ChildWatcher& children, int status) {
  children.kill_all();
  wenk::exit_now(status);
}

// The main window goes to the middle of its monitor's right edge once it is on screen in its
// frame; a failed move leaves it where it is.
void register_startup_move(wenk::App& app) {
  app.add_setup([](wenk::App& running) { wenk::modules::positioner::schedule_startup_move(running.platform()); });
}

// Saves cut short by a crash may have left temporary files in the data folder; their
// processes are gone, so nobody else will remove them.
void register_stale_save_cleanup(wenk::App& app, const wenk::HostCommandPaths& paths) {
  app.add_setup([exe_dir = paths.exe_dir](wenk::App& running) {
    running.runtime().long_work().post([exe_dir] {
      try {
        wenk::remove_stale_temporaries((exe_dir() / "data").string());
      } catch (const std::exception& e) {
        std::cerr << "could not look for interrupted saves: " << e.what() << std::endl;
      }
    });
  });
}

// Window events go out as page events; pages subscribe and create windows through the modules.
void register_events_and_windows(wenk::App& app, wenk::bridge::EventHub& events) {
  app.set_window_events([&events](const std::string& label) { return events.window_events(label); });
  wenk::modules::event::register_event_module(app.router(), events);
  wenk::modules::window::register_window_module(
      app.router(), {app.platform(), events, [&app](const wenk::WindowConfig& config, const wenk::bridge::CallContext&) {
                       return app.create_window(config);
                     }});
}

// Modules that tell pages about the application and the system, and run programs for them.
void register_system_modules(wenk::App& app, wenk::ChildWatcher& children, const std::string& executable) {
  const wenk::PackageInfo& package = app.context().package;
  wenk::modules::app::register_app_module(app.router(), {package.name, package.version});
  wenk::modules::os::register_os_module(app.router());
  const wenk::Settings& settings = app.context().settings;
  wenk::modules::shell::register_shell_module(
      app.router(), {settings.scopes.shellCommands, settings.externalBin, settings.scopes.shellOpenPattern},
      app.scripts(), children, wenk::platform::open_with_default_handler);
  // Pages end or restart the program; the clean-up runs on the user-interface thread.
  wenk::modules::process::register_process_module(
      app.router(), {[&app](int code) { app.platform().quit(code); },
                     [&app, &children, executable]() -> wenk::Status {
                       if (auto started = wenk::modules::process::start_new_instance(children, executable);
                           !started) {
                         return started;
                       }
                       app.platform().quit(0);
                       return {};
                     }});
}

// What the file modules and the local file scheme share, owned by main() for the program's life.
struct FileState {
  wenk::FileScopes scopes;
  wenk::LocalFiles local;
};

void assemble(wenk::App& app, wenk::bridge::EventHub& events, FileState& files, wenk::ChildWatcher& children,
              const std::string& executable) {
  const std::vector<wenk::platform::TrayItem> menu = wenk::tray_menu();  // quit, separator, hide
  wenk::modules::positioner::register_positioner(app.router(), app.platform());
  register_startup_move(app);
  app.set_tray(menu, wenk::make_tray_events(app.platform(), std::cout,
                                            [&app](int status) { app.platform().quit(status); }));
  const wenk::HostCommandPaths paths = wenk::data_folder_paths_of_this_program(app.context().settings.identifier);
  register_stale_save_cleanup(app, paths);
  wenk::RuntimeModel& runtime = app.runtime();
  app.router().set_commands(wenk::host_commands({runtime.ui(), runtime.long_work()}, app.http(), paths));
  register_events_and_windows(app, events);
  register_system_modules(app, children, executable);
  wenk::register_file_modules(app.router(), events, wenk::platform::known_folders(), app.context().settings,
                              files.scopes, runtime.long_work());
  wenk::register_local_files(app, files.scopes, files.local);
  wenk::modules::notification::register_notification_module(app.router(), app.platform(),
                                                             app.context().settings.identifier);
  wenk::modules::clipboard::register_clipboard_module(app.router(), app.platform());
  // What the user picks in a file dialog is granted in both file scopes.
  wenk::modules::dialog::register_dialog_module(
      app.router(), {app.platform(), files.scopes, app.context().package.name});
  wenk::modules::global_shortcut::register_global_shortcut_module(app.router(), {app.platform(), app.scripts()});
  // Form fields may name files the Fs scope admits.
  wenk::modules::http::register_http_module(
      app.router(), {app.http(), runtime.long_work(), app.context().settings.scopes.httpScope,
                     [&files](const std::string& path) { return files.scopes.fs.is_allowed(path); }});
}

}  // namespace

int main() {
  wenk::prepare_process();  // before any thread or window exists
  const std::string executable = wenk::modules::process::executable_at_start();  // what a relaunch starts
  wenk::ChildWatcher children;  // before the app: the app's workers start children through it
  const wenk::Settings& settings = wenk::settings();
  // The host's own requests take the proxy the desktop names, as the engine's do.
  wenk::App app(wenk::platform::make_platform(settings.identifier), settings, wenk::platform::desktop_proxy_lookup());
  wenk::bridge::EventHub events(app.platform(), app.scripts());
  FileState files;  // after the app: its route leaves the app's I/O thread first
  assemble(app, events, files, children, executable);
  if (auto started = app.start(); !started) {
    std::cerr << "error while running quelm application: " << started.error().text << std::endl;
    return 1;
  }
  shut_down(children, app.run());
}
