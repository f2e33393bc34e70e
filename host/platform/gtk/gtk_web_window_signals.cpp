// Toolkit and engine signals of a window, turned into platform window events.
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>

#include "common/channel_key.h"
#include "common/exception_text.h"
#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/signal_glue.h"
#include "platform/gtk/theme.h"

namespace wenk::platform::gtk {

void GtkWebWindow::connect_signals() {
  GtkWidget* window = GTK_WIDGET(window_);
  connect(window, "configure-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEventConfigure*) {
    self.on_configure();
    return false;
  });
  connect(window, "window-state-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEventWindowState* event) {
    self.state_ = event->new_window_state;
    return false;
  });
  connect(window, "focus-in-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEvent*) {
    if (self.events_.on_focus_changed) self.events_.on_focus_changed(true);
    return false;
  });
  connect(window, "focus-out-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEvent*) {
    if (self.events_.on_focus_changed) self.events_.on_focus_changed(false);
    return false;
  });
  // Answering true keeps the window; false lets the toolkit destroy it.
  connect(window, "delete-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEvent*) {
    return self.events_.on_close_requested && !self.events_.on_close_requested();
  });
  connect(window, "destroy", this, [](GtkWebWindow& self, GtkWidget*) { self.on_destroy(); });
  connect(window, "notify::scale-factor", this, [](GtkWebWindow& self, GObject*, GParamSpec*) {
    if (self.events_.on_scale_changed) self.events_.on_scale_changed(self.scale_factor(), self.inner_size());
  });
  // After the toolkit's own realize, which sets the window functions its own way.
  connect_after(window, "realize", this, [](GtkWebWindow& self, GtkWidget*) { self.apply_functions(); });
  connect(window, "map-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEvent*) {
    self.focus_if_asked();
    self.now_on_screen();
    return false;
  });
  connect(view_, "load-changed", this, [](GtkWebWindow& self, WebKitWebView*, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) self.foreign_message_logged_ = false;
    // The document whose messages wait for answers is gone; later answers go in as scripts.
    if (event == WEBKIT_LOAD_COMMITTED) self.release_replies();
    // What the document held ends with it.
    if (event == WEBKIT_LOAD_COMMITTED) self.release_cursor_grab();
    if (event == WEBKIT_LOAD_COMMITTED) self.keep_own_pages_out_of_back_forward_cache();
  });
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (const char* signal : {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
      connect(settings, signal, this,
              [](GtkWebWindow& self, GObject*, GParamSpec*) { self.system_theme_changed(); });
    }
  }
}

// The cache setting in force when a page is left decides whether it is kept, so it is set for
// each document as it commits.
void GtkWebWindow::keep_own_pages_out_of_back_forward_cache() {
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string_view text = uri != nullptr ? uri : "";
  bool own = false;
  for (const auto& [scheme, handler] : schemes_) {
    own = own || (text.size() > scheme.size() && text.substr(0, scheme.size()) == scheme && text[scheme.size()] == ':');
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (settings != nullptr && webkit_settings_get_enable_page_cache(settings) == own) {
    webkit_settings_set_enable_page_cache(settings, !own);
  }
}

// Focus asked for before the window was viewable is given again once it is.
void GtkWebWindow::focus_if_asked() {
  if (!focus_on_map_) return;
  focus_on_map_ = false;
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_))) {
    gdk_window_focus(gdk_window, gtk_get_current_event_time());
  }
}

// The first map comes after the window manager has framed the window, so the frame's
// extents are known by then.
void GtkWebWindow::when_on_screen(std::function<void()> fn) {
  assert(on_ui_thread());
  if (on_screen_) {
    fn();
    return;
  }
  on_screen_waiters_.push_back(std::move(fn));
}

void GtkWebWindow::now_on_screen() {
  on_screen_ = true;
  auto waiters = std::move(on_screen_waiters_);
  for (auto& fn : waiters) fn();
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
  // Where the window system tells no position, no move is reported.
  const auto position = outer_position();
  if (position && (!last_position_ || last_position_->x != position->x || last_position_->y != position->y)) {
    last_position_ = *position;
    if (events_.on_moved) events_.on_moved(*position);
  }
}

void GtkWebWindow::system_theme_changed() {
  const Theme now = application_theme();
  if (now == last_theme_) return;
  last_theme_ = now;
  if (events_.on_theme_changed) events_.on_theme_changed(now);
}

void GtkWebWindow::on_destroy() {
  if (window_ == nullptr) return;
  release_replies();
  release_cursor_grab();
  file_drop_.reset();
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  window_ = nullptr;
  view_ = nullptr;
  if (auto gone = std::move(on_gone_)) gone(*this);
}

namespace {

// Answers go back as the text of a reply's error, which the page's channel reads as the answer:
// plain text from here to the page. A reply value would be a script value made in one of the
// engine's script machines; the engine replaces its machine after a pause, and values made in a
// machine it had replaced left dangling strings in that machine's string table, which crashed the
// host when the machine was freed. The host therefore never makes or keeps a script value.
void return_text(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// Between the answers of one reply (the page's channel splits there).
constexpr char kAnswerSeparator = '\x01';

ScriptReplyPtr keep(WebKitScriptMessageReply* reply) {
  return ScriptReplyPtr(webkit_script_message_reply_ref(reply));
}

}  // namespace

// A message left without an answer settles with undefined once the engine's last reference to
// its reply goes: the engine makes that value itself, in its current machine.
void GtkWebWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!events_.on_message) return;
  if (jsc_value_is_string(value)) return on_single_message(value, reply);
  if (jsc_value_is_object(value) && !jsc_value_is_array(value)) on_batch(value, reply);
  // anything else is not ours
}

namespace {

std::optional<std::string> string_of(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return std::nullopt;
  GCharPtr raw(jsc_value_to_string(value));
  return std::string(raw.get());
}

}  // namespace

bool GtkWebWindow::hand_over(std::string&& text, std::uint64_t token) {
  try {
    return events_.on_message(std::move(text), token);
  } catch (...) {
    // Whatever a page posts, the host keeps running; the message is dropped.
    std::cerr << "window " << label_ << ": dropped a message: " << current_exception_text() << std::endl;
    return false;
  }
}

void GtkWebWindow::on_single_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto text = string_of(value);
  if (!strip_channel_key(*text, channel_key_)) {
    drop_foreign_message();
    return;
  }
  const std::uint64_t token = ++next_reply_;
  replies_.emplace(token, keep(reply));
  if (!hand_over(std::move(*text), token)) this->reply(token, std::string());
}

void GtkWebWindow::on_batch(JSCValue* value, WebKitScriptMessageReply* reply) {
  GObjectPtr<JSCValue> key(jsc_value_object_get_property(value, "k"));
  auto key_text = string_of(key.get());
  if (!key_text || !strip_channel_key(*key_text, channel_key_) || !key_text->empty()) {
    drop_foreign_message();
    return;
  }
  GObjectPtr<JSCValue> list(jsc_value_object_get_property(value, "m"));
  if (jsc_value_is_undefined(list.get())) return on_pull(reply);
  if (!jsc_value_is_array(list.get())) return;
  GObjectPtr<JSCValue> length_value(jsc_value_object_get_property(list.get(), "length"));
  const int length = jsc_value_to_int32(length_value.get());

  const std::uint64_t token = ++next_reply_;
  // Kept aside in case a message's handler ever runs the main loop and another batch comes in.
  auto outer = std::exchange(collecting_, token);
  auto outer_collected = std::exchange(collected_, {});
  std::size_t promised = 0;
  for (int i = 0; i < length && alive(); ++i) {
    GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(list.get(), static_cast<guint>(i)));
    auto text = string_of(item.get());
    if (text && hand_over(std::move(*text), token)) ++promised;  // only text is a message
  }
  collecting_ = outer;
  auto answers = std::exchange(collected_, std::move(outer_collected));
  if (!alive()) return;  // closed by one of its messages
  if (promised > answers.size()) owing_[token] = promised - answers.size();
  return_answers(reply, answers);
}

// The page keeps one pull waiting while the host owes it answers of batches.
void GtkWebWindow::on_pull(WebKitScriptMessageReply* reply) {
  if (pull_) {
    // A second pull settles the first, so that none is left hanging.
    auto earlier = std::exchange(pull_, nullptr);
    return_answers(earlier.get(), {});
  }
  pull_ = keep(reply);
  if (!owed_ready_.empty() || owed() == 0) hand_to_pull();
}

void GtkWebWindow::hand_to_pull() {
  if (!pull_) return;
  auto waiting = std::exchange(pull_, nullptr);
  auto answers = std::exchange(owed_ready_, {});
  return_answers(waiting.get(), answers);
}

// Answers promised by batches whose reply went out, and not yet handed to a pull.
std::size_t GtkWebWindow::owed() const {
  std::size_t count = owed_ready_.size();
  for (const auto& [token, left] : owing_) count += left;
  return count;
}

void GtkWebWindow::return_answers(WebKitScriptMessageReply* reply, const std::vector<std::string>& answers) {
  // One text: owed, then each answer after U+0001, which no answer holds (JSON escapes every
  // control character, base64 has none).
  std::string list = std::to_string(owed());
  std::size_t size = list.size();
  for (const auto& answer : answers) size += 1 + answer.size();
  list.reserve(size);
  for (const auto& answer : answers) {
    list += kAnswerSeparator;
    list += answer;
  }
  return_text(reply, list);
}

bool GtkWebWindow::reply(std::uint64_t reply, std::string&& text) {
  assert(on_ui_thread());
  if (collecting_ == reply) {
    collected_.push_back(std::move(text));
    return true;
  }
  if (const auto owing = owing_.find(reply); owing != owing_.end()) {
    if (--owing->second == 0) owing_.erase(owing);
    owed_ready_.push_back(std::move(text));
    hand_to_pull();
    return true;
  }
  const auto pending = replies_.find(reply);
  if (pending == replies_.end()) return false;
  return_text(pending->second.get(), text);
  replies_.erase(pending);
  return true;
}

void GtkWebWindow::release_replies() {
  replies_.clear();  // each settles with undefined
  owing_.clear();
  owed_ready_.clear();
  collecting_.reset();
  pull_.reset();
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
