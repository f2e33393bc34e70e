#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <iostream>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/icon_sizes.h"
#include "platform/gtk/monitors.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_sandbox.h"

namespace wenk::platform::gtk {

// The platform is made first thing in main, before the program starts any thread (workers,
// the HTTP client's): this thread is the user-interface thread from here on.
GtkPlatform::GtkPlatform(std::string app_id)
    : app_id_(std::move(app_id)),
      dialogs_([this](WindowId id) -> GtkWindow* {
        for (const auto& window : windows_) {
          if (window->id() == id && window->alive()) {
            return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->view())));
          }
        }
        return nullptr;
      }) {
  record_ui_thread();
}

// Windows go before the context and the tray they use.
GtkPlatform::~GtkPlatform() {
  windows_.clear();
  tray_.reset();
  context_.reset();
}

Status GtkPlatform::init() {
  assert(on_ui_thread());
  if (initialized_) return {};
  g_set_prgname(app_id_.c_str());
  // Under a Wayland compositor that also runs an X server, X11 comes first: there windows may
  // place themselves and the start-up move works. Natively on Wayland they cannot. GDK_BACKEND,
  // when set, still decides.
  if (const char* x11 = std::getenv("DISPLAY"); x11 != nullptr && x11[0] != '\0') {
    gdk_set_allowed_backends("x11,wayland");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* name = gdk_get_display_arg_name();
    if (name == nullptr) name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') name = std::getenv("WAYLAND_DISPLAY");
    const bool unset = name == nullptr || name[0] == '\0';
    return fail(std::string("cannot open display: ") +
                (unset ? "no display is set (neither DISPLAY nor WAYLAND_DISPLAY is in the environment)" : name));
  }
  if (auto problem = web_sandbox_problem()) return fail(*problem);
  initialized_ = true;
  return {};
}

WebContext& GtkPlatform::context() {
  if (!context_) {
    context_ = std::make_unique<WebContext>(
        app_id_, [this](WebKitWebView* view, const std::string& scheme) { return handler_for(view, scheme); }, queue_);
  }
  return *context_;
}

const SchemeHandler* GtkPlatform::handler_for(WebKitWebView* view, const std::string& scheme) const {
  for (const auto& window : windows_) {
    if (window->view() == view) return window->scheme_handler(scheme);
  }
  return nullptr;
}

Result<Window*> GtkPlatform::create_window(const WindowOptions& options, WindowEvents events) {
  assert(on_ui_thread());
  if (!initialized_) return fail("failed to create window: the window system is not connected");
  WebContext& shared = context();
  for (const auto& [scheme, handler] : options.schemes) shared.ensure_scheme(scheme);
  windows_.push_back(std::make_unique<GtkWebWindow>(next_id_++, options, std::move(events), shared.get(),
                                                    [this](GtkWebWindow& gone) { window_gone(gone); }));
  return static_cast<Window*>(windows_.back().get());
}

// The window leaves the list before its destroyed event runs, so handlers see the remaining
// windows; it is freed on a later turn of the loop, as callers up the stack may still hold it.
void GtkPlatform::window_gone(GtkWebWindow& window) {
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
  if (found == windows_.end()) return;
  std::shared_ptr<GtkWebWindow> owned(std::move(*found));
  windows_.erase(found);
  if (owned->events().on_destroyed) owned->events().on_destroyed();
  post_main([owned] {});
  if (windows_.empty()) quit(0);
}

Window* GtkPlatform::window_by_label(const std::string& label) {
  assert(on_ui_thread());
  for (const auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

Window* GtkPlatform::window_by_id(WindowId id) {
  assert(on_ui_thread());
  for (const auto& window : windows_) {
    if (window->id() == id) return window.get();
  }
  return nullptr;
}

std::vector<Window*> GtkPlatform::windows() {
  assert(on_ui_thread());
  std::vector<Window*> out;
  for (const auto& window : windows_) out.push_back(window.get());
  return out;
}

std::optional<Monitor> GtkPlatform::primary_monitor() {
  assert(on_ui_thread());
  return gtk::primary_monitor();
}
std::vector<Monitor> GtkPlatform::available_monitors() {
  assert(on_ui_thread());
  return all_monitors();
}

void GtkPlatform::set_default_icon(const Icon& icon) {
  assert(on_ui_thread());
  auto pixbuf = pixbuf_of(icon);
  if (!pixbuf) {
    std::cerr << "the windows keep the toolkit's icon: " << pixbuf.error().text << std::endl;
    return;
  }
  // Made once, at every size window managers pick from; each window without its own takes it.
  auto icons = icons_at_sizes(pixbuf->get(), kWindowIconSizes);
  GList* list = nullptr;
  for (auto it = icons.rbegin(); it != icons.rend(); ++it) list = g_list_prepend(list, it->get());
  gtk_window_set_default_icon_list(list);  // takes its own references
  g_list_free(list);
}

// The icon file and the menu are made here; the item shows once the session bus answers, in
// the running loop, so start-up never waits for the bus.
Status GtkPlatform::create_tray(const Icon& icon, const std::vector<TrayItem>& menu, TrayEvents events) {
  assert(on_ui_thread());
  auto tray = Tray::create(
      app_id_, icon, menu, std::move(events), [queue = queue_](std::function<void()> fn) { queue.post(std::move(fn)); },
      // As when the icon file fails at start-up, the program does not run without its tray.
      [this](const std::string& text) {
        std::cerr << text << std::endl;
        quit(1);
      });
  if (!tray) return fail(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void GtkPlatform::set_tray_item_title(const std::string& id, const std::string& title) {
  assert(on_ui_thread());
  if (tray_) tray_->set_item_title(id, title);
}

int GtkPlatform::run() {
  assert(on_ui_thread());
  if (quitting_ || windows_.empty()) return exit_status_;
  running_ = true;
  gtk_main();
  running_ = false;
  return exit_status_;
}

void GtkPlatform::quit(int status) {
  assert(on_ui_thread());
  exit_status_ = status;
  quitting_ = true;
  if (running_) gtk_main_quit();
}

void GtkPlatform::post_main(std::function<void()> fn) { queue_.post(std::move(fn)); }

void GtkPlatform::run_main(std::function<void()> fn) { queue_.run_or_post(std::move(fn)); }

bool GtkPlatform::on_main_thread() const { return on_ui_thread(); }

}  // namespace wenk::platform::gtk

namespace wenk::platform {

std::unique_ptr<Platform> make_platform(const std::string& identifier) {
  return std::make_unique<gtk::GtkPlatform>(identifier);
}

}  // namespace wenk::platform
