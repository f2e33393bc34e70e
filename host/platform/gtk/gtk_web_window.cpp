#include "platform/gtk/gtk_web_window.h"

#include <gdk/gdkwayland.h>

#include <cmath>

#include "platform/gtk/monitors.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/theme.h"

namespace wenk::platform::gtk {

GtkWebWindow::GtkWebWindow(WindowId id, const WindowOptions& options, WindowEvents events,
                           WebKitWebContext* context, std::function<void(GtkWebWindow&)> on_gone)
    : id_(id),
      label_(options.window.label),
      initial_url_(options.url),
      channel_key_(options.channel_key),
      schemes_(options.schemes),
      events_(std::move(events)),
      on_gone_(std::move(on_gone)) {
  build_view(options, context);
  build_window(options.window);
  connect_signals();
  if (options.window.file_drop) file_drop_ = std::make_unique<FileDrop>(GTK_WIDGET(view_), events_);
  webkit_web_view_load_uri(view_, options.url.c_str());
  show_initially(options.window);
}

GtkWebWindow::~GtkWebWindow() {
  release_replies();
  file_drop_.reset();
  if (content_) g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  if (window_ != nullptr) {
    // Torn down with the platform: no events any more.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    window_ = nullptr;
  }
}

const SchemeHandler* GtkWebWindow::scheme_handler(const std::string& scheme) const {
  for (const auto& [name, handler] : schemes_) {
    if (name == scheme) return &handler;
  }
  return nullptr;
}

std::string GtkWebWindow::current_url() const {
  assert(on_ui_thread());
  if (view_ != nullptr) {
    if (const char* uri = webkit_web_view_get_uri(view_)) return uri;
  }
  return initial_url_;
}

void GtkWebWindow::evaluate_script(const std::string& script) {
  if (!alive()) return;
  // Fire and forget: no callback, so results and page exceptions are dropped by the engine.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebWindow::load_url(const std::string& url) {
  if (alive()) webkit_web_view_load_uri(view_, url.c_str());
}

// ---- geometry -------------------------------------------------------------------------------

int GtkWebWindow::logical(std::uint32_t physical) const {
  return static_cast<int>(std::lround(physical / scale_factor()));
}

double GtkWebWindow::scale_factor() const {
  return alive() ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

namespace {
PhysicalPosition scaled(int x, int y, double scale) {
  return {static_cast<std::int32_t>(std::lround(x * scale)), static_cast<std::int32_t>(std::lround(y * scale))};
}
PhysicalSize scaled_size(int w, int h, double scale) {
  return {static_cast<std::uint32_t>(std::lround(std::max(w, 0) * scale)),
          static_cast<std::uint32_t>(std::lround(std::max(h, 0) * scale))};
}
// A Wayland compositor places every window itself and tells no client where it is.
constexpr const char* kNoPlacement =
    "window positions are not available on Wayland: the compositor places windows and does not tell programs where";

bool placed_by_compositor(GtkWindow* window) {
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

GdkWindow* mapped_gdk_window(GtkWindow* window) {
  if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) return nullptr;
  return gtk_widget_get_window(GTK_WIDGET(window));
}
// The outer frame, title bar and borders included, once the window is on screen.
std::optional<GdkRectangle> frame_of(GtkWindow* window) {
  GdkWindow* gdk_window = mapped_gdk_window(window);
  if (gdk_window == nullptr) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk_window, &frame);
  return frame;
}
}  // namespace

Result<PhysicalPosition> GtkWebWindow::inner_position() const {
  if (!alive()) return PhysicalPosition{};
  if (placed_by_compositor(window_)) return fail(kNoPlacement);
  int x = 0, y = 0;
  if (GdkWindow* gdk_window = mapped_gdk_window(window_)) {
    gdk_window_get_origin(gdk_window, &x, &y);
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  return scaled(x, y, scale_factor());
}

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
  if (!alive()) return PhysicalPosition{};
  if (placed_by_compositor(window_)) return fail(kNoPlacement);
  if (const auto frame = frame_of(window_)) return scaled(frame->x, frame->y, scale_factor());
  if (hidden_at_) return scaled(hidden_at_->first, hidden_at_->second, scale_factor());
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return scaled(x, y, scale_factor());
}

// The web view fills the window and the title bar belongs to the window manager, so the
// window's own size is the size of the web view area.
PhysicalSize GtkWebWindow::inner_size() const {
  if (!alive()) return {};
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return scaled_size(w, h, scale_factor());
}

PhysicalSize GtkWebWindow::outer_size() const {
  if (!alive()) return {};
  if (const auto frame = frame_of(window_)) return scaled_size(frame->width, frame->height, scale_factor());
  return inner_size();
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  if (!alive()) return std::nullopt;
  return monitor_of(window_);
}

Status GtkWebWindow::set_outer_position(PhysicalPosition p) {
  if (!alive()) return {};
  if (placed_by_compositor(window_)) return fail(kNoPlacement);
  const double scale = scale_factor();
  const int x = static_cast<int>(std::lround(p.x / scale));
  const int y = static_cast<int>(std::lround(p.y / scale));
  if (hidden_at_) hidden_at_ = std::make_pair(x, y);
  gtk_window_move(window_, x, y);
  return {};
}

void GtkWebWindow::set_inner_size(PhysicalSize s) {
  if (!alive()) return;
  const int w = std::max(1, logical(s.width));
  const int h = std::max(1, logical(s.height));
  // A fixed-size window keeps its default size as its only size, so both are set.
  gtk_window_set_default_size(window_, w, h);
  gtk_window_resize(window_, w, h);
  pending_size_ = std::make_pair(w, h);
}

void GtkWebWindow::set_min_size(std::optional<PhysicalSize> s) {
  if (!alive()) return;
  min_size_.reset();
  if (s) min_size_ = std::make_pair(s->width / scale_factor(), s->height / scale_factor());
  apply_size_hints();
}

void GtkWebWindow::set_max_size(std::optional<PhysicalSize> s) {
  if (!alive()) return;
  max_size_.reset();
  if (s) max_size_ = std::make_pair(s->width / scale_factor(), s->height / scale_factor());
  apply_size_hints();
}

// Centres the outer frame; a size asked for just before counts already, so a page may resize
// and centre in one go.
Status GtkWebWindow::center() {
  if (!alive()) return {};
  if (placed_by_compositor(window_)) return fail(kNoPlacement);
  GdkMonitor* monitor = gdk_monitor_of(window_);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const double scale = scale_factor();
  const PhysicalSize outer = outer_size();
  const PhysicalSize inner = inner_size();
  int w = static_cast<int>(std::lround(outer.width / scale));
  int h = static_cast<int>(std::lround(outer.height / scale));
  if (pending_size_) {
    w += pending_size_->first - static_cast<int>(std::lround(inner.width / scale));
    h += pending_size_->second - static_cast<int>(std::lround(inner.height / scale));
  }
  gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  return {};
}

// ---- state ----------------------------------------------------------------------------------

// The last state the toolkit reported, also after the window closed.
bool GtkWebWindow::is_fullscreen() const {
  assert(on_ui_thread());
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
bool GtkWebWindow::is_minimized() const {
  assert(on_ui_thread());
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool GtkWebWindow::is_maximized() const { return alive() && gtk_window_is_maximized(window_); }
bool GtkWebWindow::is_focused() const { return alive() && gtk_window_has_toplevel_focus(window_); }
bool GtkWebWindow::is_decorated() const { return alive() && gtk_window_get_decorated(window_); }
bool GtkWebWindow::is_resizable() const { return alive() && gtk_window_get_resizable(window_); }
bool GtkWebWindow::is_closable() const { return alive() && gtk_window_get_deletable(window_); }
bool GtkWebWindow::is_visible() const { return alive() && gtk_widget_get_visible(GTK_WIDGET(window_)); }

// What the toolkit shows, which is the same for every window.
Theme GtkWebWindow::theme() const {
  assert(on_ui_thread());
  return application_theme();
}

std::string GtkWebWindow::title() const {
  const char* text = alive() ? gtk_window_get_title(window_) : nullptr;
  return text != nullptr ? text : "";
}

void GtkWebWindow::set_resizable(bool on) {
  if (!alive()) return;
  gtk_window_set_resizable(window_, on);
  apply_functions();
}
void GtkWebWindow::set_maximizable(bool on) {
  assert(on_ui_thread());
  maximizable_ = on;
  apply_functions();
}
void GtkWebWindow::set_minimizable(bool on) {
  assert(on_ui_thread());
  minimizable_ = on;
  apply_functions();
}
void GtkWebWindow::set_closable(bool on) {
  if (!alive()) return;
  gtk_window_set_deletable(window_, on);
  apply_functions();  // the toolkit just reset the window functions
}
void GtkWebWindow::set_title(const std::string& text) {
  if (alive()) gtk_window_set_title(window_, text.c_str());
}
void GtkWebWindow::maximize() {
  if (alive()) gtk_window_maximize(window_);
}
void GtkWebWindow::unmaximize() {
  if (alive()) gtk_window_unmaximize(window_);
}
void GtkWebWindow::minimize() {
  if (alive()) gtk_window_iconify(window_);
}
void GtkWebWindow::unminimize() {
  if (alive()) gtk_window_deiconify(window_);
}

// Hiding and showing keep the window where it was: the window manager would place it anew.
void GtkWebWindow::show() {
  if (!alive() || is_visible()) return;
  if (hidden_at_) gtk_window_move(window_, hidden_at_->first, hidden_at_->second);
  hidden_at_.reset();
  gtk_widget_show(GTK_WIDGET(window_));
}
void GtkWebWindow::hide() {
  if (!alive() || !is_visible()) return;
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  hidden_at_ = std::make_pair(x, y);
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWebWindow::close() {
  if (alive()) gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWebWindow::set_decorations(bool on) {
  if (alive()) gtk_window_set_decorated(window_, on);
}
void GtkWebWindow::set_always_on_top(bool on) {
  if (alive()) gtk_window_set_keep_above(window_, on);
}
// X11 offers no way to keep a window out of screen captures; accepted and ignored.
void GtkWebWindow::set_content_protected(bool) {}
void GtkWebWindow::set_fullscreen(bool on) {
  if (!alive()) return;
  if (on) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}
void GtkWebWindow::set_focus() {
  if (alive()) gtk_window_present(window_);
}
void GtkWebWindow::set_skip_taskbar(bool on) {
  if (alive()) gtk_window_set_skip_taskbar_hint(window_, on);
}
// The window system has one kind of attention request; both kinds raise it, none clears it.
void GtkWebWindow::request_user_attention(std::optional<UserAttention> kind) {
  if (alive()) gtk_window_set_urgency_hint(window_, kind.has_value());
}

Status GtkWebWindow::set_icon(const Icon& icon) {
  auto pixbuf = pixbuf_of(icon);
  if (!pixbuf) return fail(pixbuf.error());
  if (!alive()) return fail("cannot set the icon: the window is closed");
  gtk_window_set_icon(window_, pixbuf->get());
  return {};
}

// The print dialog is modal and runs its own loop: open it from an idle callback so the
// caller gets its answer at once.
void GtkWebWindow::print() {
  if (!alive()) return;
  g_idle_add(
      [](gpointer data) -> gboolean {
        GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(data));
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
        if (GTK_IS_WINDOW(toplevel) && !gtk_widget_in_destruction(GTK_WIDGET(view.get()))) {
          GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view.get()));
          webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(toplevel));
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view_));
}

void GtkWebWindow::toggle_devtools() {
  if (!alive()) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view of its own exactly while it is open.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace wenk::platform::gtk
