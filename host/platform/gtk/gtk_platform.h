// The GTK 3 + WebKitGTK backend of the platform layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/clipboard.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/hotkeys.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/web_context.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

// Owns the windows, the tray and the web context they share, and runs the GTK main loop. The
// thread that constructs it becomes the user-interface thread. init() must succeed before
// create_window(), and run() returns at once when no window is open or quit() was already called.
class GtkPlatform final : public Platform {
 public:
  // app_id names the profile folders, the tray item and the program class of its windows.
  explicit GtkPlatform(std::string app_id);
  ~GtkPlatform() override;

  Status init() override;
  Result<Window*> create_window(const WindowOptions& options, WindowEvents events) override;
  Window* window_by_label(const std::string& label) override;
  Window* window_by_id(WindowId id) override;
  std::vector<Window*> windows() override;
  std::optional<Monitor> primary_monitor() override;
  std::vector<Monitor> available_monitors() override;
  void set_default_icon(const Icon& icon) override;
  Status create_tray(const Icon& icon, const std::vector<TrayItem>& menu, TrayEvents events) override;
  void set_tray_item_title(const std::string& id, const std::string& title) override;
  Notifier& notifier() override { return notifier_; }
  Clipboard& clipboard() override { return clipboard_; }
  Dialogs& dialogs() override { return dialogs_; }
  Hotkeys& hotkeys() override { return hotkeys_; }
  int run() override;
  // The last call's status wins. Closing the last window calls this with 0.
  void quit(int status) override;
  void post_main(std::function<void()> fn) override;
  void run_main(std::function<void()> fn) override;
  bool on_main_thread() const override;

 private:
  // Created on first use, so a failed init() leaves none behind.
  WebContext& context();
  // Null when the view belongs to no listed window or its window lacks the scheme.
  const SchemeHandler* handler_for(WebKitWebView* view, const std::string& scheme) const;
  void window_gone(GtkWebWindow& window);

  std::string app_id_;
  MainQueue queue_;
  bool initialized_ = false;
  std::unique_ptr<WebContext> context_;
  std::vector<std::unique_ptr<GtkWebWindow>> windows_;  // open windows, in creation order
  std::unique_ptr<Tray> tray_;
  BusNotifier notifier_;
  GtkTextClipboard clipboard_;
  // Finds parents by searching windows_ at each request, so a closed window yields null.
  GtkDialogs dialogs_;
  DesktopHotkeys hotkeys_;
  // Counts up and is not reused, so an old id cannot reach a newer window.
  WindowId next_id_ = 1;
  // True only inside gtk_main(), as quitting a loop that is not running is an error.
  bool running_ = false;
  bool quitting_ = false;
  int exit_status_ = 0;
};

}  // namespace wenk::platform::gtk
