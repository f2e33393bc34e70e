// Toolkit and engine signals of a window, turned into platform window events.
#include <exception>
#include <iostream>

#include "common/channel_key.h"

#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/theme.h"

namespace wenk::platform::gtk {
namespace {

GtkWebWindow* self_of(gpointer data) { return static_cast<GtkWebWindow*>(data); }

gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
gboolean on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self);
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
void on_destroy_signal(GtkWidget*, gpointer self);
void on_scale(GObject*, GParamSpec*, gpointer self);
void on_realize(GtkWidget*, gpointer self);
gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
void on_theme(GObject*, GParamSpec*, gpointer self);
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

}  // namespace

// Bridges from the C callbacks into the window's members.
struct GtkWebWindowSignals {
  static void configure(GtkWebWindow& w) { w.on_configure(); }
  static void state(GtkWebWindow& w, GdkWindowState s) { w.on_window_state(s); }
  static void focus(GtkWebWindow& w, bool focused) {
    if (w.events_.on_focus_changed) w.events_.on_focus_changed(focused);
  }
  static bool keep_open(GtkWebWindow& w) {
    return w.events_.on_close_requested && !w.events_.on_close_requested();
  }
  static void destroy(GtkWebWindow& w) { w.on_destroy(); }
  static void scale(GtkWebWindow& w) {
    if (w.events_.on_scale_changed) w.events_.on_scale_changed(w.scale_factor(), w.inner_size());
  }
  static void realize(GtkWebWindow& w) { w.apply_functions(); }
  // Focus asked for before the window was viewable is given again once it is.
  static void mapped(GtkWebWindow& w) {
    if (!w.focus_on_map_) return;
    w.focus_on_map_ = false;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w.window_))) {
      gdk_window_focus(gdk_window, gtk_get_current_event_time());
    }
  }
  static void committed(GtkWebWindow& w) { w.release_replies(); }
  static void load_started(GtkWebWindow& w, const char* uri) {
    w.foreign_message_logged_ = false;
    if (w.events_.on_page_load_started) w.events_.on_page_load_started(uri != nullptr ? uri : "");
  }
};

namespace {

gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self) {
  GtkWebWindowSignals::configure(*self_of(self));
  return FALSE;
}
gboolean on_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  GtkWebWindowSignals::state(*self_of(self), event->new_window_state);
  return FALSE;
}
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  GtkWebWindowSignals::focus(*self_of(self), true);
  return FALSE;
}
gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  GtkWebWindowSignals::focus(*self_of(self), false);
  return FALSE;
}
// Returning TRUE keeps the window; FALSE lets the toolkit destroy it.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) { return GtkWebWindowSignals::keep_open(*self_of(self)); }
void on_destroy_signal(GtkWidget*, gpointer self) { GtkWebWindowSignals::destroy(*self_of(self)); }
void on_scale(GObject*, GParamSpec*, gpointer self) { GtkWebWindowSignals::scale(*self_of(self)); }
void on_realize(GtkWidget*, gpointer self) { GtkWebWindowSignals::realize(*self_of(self)); }
gboolean on_map(GtkWidget*, GdkEvent*, gpointer self) {
  GtkWebWindowSignals::mapped(*self_of(self));
  return FALSE;
}
void on_theme(GObject*, GParamSpec*, gpointer self) { self_of(self)->system_theme_changed(); }
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) GtkWebWindowSignals::load_started(*self_of(self), webkit_web_view_get_uri(view));
  // The document whose messages wait for answers is gone; later answers go in as scripts.
  if (event == WEBKIT_LOAD_COMMITTED) GtkWebWindowSignals::committed(*self_of(self));
}

}  // namespace

void GtkWebWindow::connect_signals() {
  GtkWidget* window = GTK_WIDGET(window_);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state_event), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy_signal), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), this);
  // After the toolkit's own realize, which sets the window functions its own way.
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), this);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
  }
}

void GtkWebWindow::on_configure() {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  if (pending_size_ && *pending_size_ == std::make_pair(width, height)) pending_size_.reset();
  const PhysicalSize size = inner_size();
  if (!last_size_ || last_size_->width != size.width || last_size_->height != size.height) {
    last_size_ = size;
    if (events_.on_resized) events_.on_resized(size);
  }
  const PhysicalPosition position = outer_position();
  if (!last_position_ || last_position_->x != position.x || last_position_->y != position.y) {
    last_position_ = position;
    if (events_.on_moved) events_.on_moved(position);
  }
}

void GtkWebWindow::on_window_state(GdkWindowState state) { state_ = state; }

void GtkWebWindow::system_theme_changed() {
  const Theme now = application_theme();
  if (now == last_theme_) return;
  last_theme_ = now;
  if (events_.on_theme_changed) events_.on_theme_changed(now);
}

void GtkWebWindow::on_destroy() {
  if (window_ == nullptr) return;
  release_replies();
  file_drop_.reset();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  window_ = nullptr;
  view_ = nullptr;
  if (auto gone = std::move(on_gone_)) gone(*this);
}

namespace {

void return_nothing(WebKitScriptMessageReply* reply, JSCContext* context) {
  GObjectPtr<JSCValue> none(jsc_value_new_undefined(context));
  webkit_script_message_reply_return_value(reply, none.get());
}

}  // namespace

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  JSCContext* context = jsc_value_get_context(value);
  if (!jsc_value_is_string(value) || !window->events_.on_message) {  // text only
    return_nothing(reply, context);
    return TRUE;
  }
  GCharPtr raw(jsc_value_to_string(value));
  std::string text(raw.get());
  raw.reset();
  if (!strip_channel_key(text, window->channel_key_)) {
    window->drop_foreign_message();
    return_nothing(reply, context);
    return TRUE;
  }
  const std::uint64_t token = ++window->next_reply_;
  window->replies_.emplace(token, PendingReply{ScriptReplyPtr(webkit_script_message_reply_ref(reply)),
                                               GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(context)))});
  bool answered_later = false;
  try {
    answered_later = window->events_.on_message(text, token);
  } catch (const std::exception& e) {
    // Whatever a page posts, the host keeps running; the message is dropped.
    std::cerr << "window " << window->label_ << ": dropped a message: " << e.what() << std::endl;
  }
  if (!answered_later) window->reply(token, "");
  return TRUE;
}

bool GtkWebWindow::reply(std::uint64_t reply, const std::string& text) {
  const auto pending = replies_.find(reply);
  if (pending == replies_.end()) return false;
  GObjectPtr<JSCValue> value(jsc_value_new_string(pending->second.context.get(), text.c_str()));
  webkit_script_message_reply_return_value(pending->second.reply.get(), value.get());
  replies_.erase(pending);
  return true;
}

void GtkWebWindow::release_replies() {
  for (auto& [token, pending] : replies_) return_nothing(pending.reply.get(), pending.context.get());
  replies_.clear();
}

// Sub-frames reach the engine's handler too, but not the key; neither does page code that
// posts around the channel. Such messages get no answer.
void GtkWebWindow::drop_foreign_message() {
  if (foreign_message_logged_) return;
  foreign_message_logged_ = true;
  std::cerr << "window " << label_ << ": dropped a message that did not come from the page's own scripts"
            << " (a frame inside the page?); further ones of this page are dropped silently" << std::endl;
}

}  // namespace wenk::platform::gtk
