// One toplevel window holding one web view: the GTK implementation of platform::Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/file_drop.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/ui_thread.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

class GtkWebWindow final : public Window {
 public:
  // on_gone runs once, on the UI thread, right after the toolkit window was destroyed and
  // before the window's own on_destroyed event.
  GtkWebWindow(WindowId id, const WindowOptions& options, WindowEvents events, WebKitWebContext* context,
               std::function<void(GtkWebWindow&)> on_gone);
  ~GtkWebWindow() override;
  GtkWebWindow(const GtkWebWindow&) = delete;
  GtkWebWindow& operator=(const GtkWebWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  const WindowEvents& events() const { return events_; }
  // Whether the toolkit window still exists. Nearly every call starts with it, so it also
  // checks (in debug builds) that the call comes from the user-interface thread.
  bool alive() const {
    assert(on_ui_thread());
    return window_ != nullptr;
  }
  const SchemeHandler* scheme_handler(const std::string& scheme) const;
  // The system theme changed (the toolkit has one theme for the whole application).
  void system_theme_changed();

  WindowId id() const override { return id_; }
  const std::string& label() const override { return label_; }
  std::string current_url() const override;
  void evaluate_script(const std::string& script) override;
  void load_url(const std::string& url) override;
  bool reply(std::uint64_t reply, std::string&& text) override;

  double scale_factor() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalPosition> outer_position() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  std::optional<Monitor> current_monitor() const override;
  Status set_outer_position(PhysicalPosition p) override;
  void set_inner_size(PhysicalSize s) override;
  void set_min_size(std::optional<PhysicalSize> s) override;
  void set_max_size(std::optional<PhysicalSize> s) override;
  Status center() override;

  bool is_fullscreen() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override;
  bool is_visible() const override;
  std::string title() const override;
  Theme theme() const override;

  void set_resizable(bool) override;
  void set_maximizable(bool) override;
  void set_minimizable(bool) override;
  void set_closable(bool) override;
  void set_title(const std::string&) override;
  void maximize() override;
  void unmaximize() override;
  void minimize() override;
  void unminimize() override;
  void show() override;
  void hide() override;
  void close() override;
  void set_decorations(bool) override;
  void set_always_on_top(bool) override;
  void set_content_protected(bool) override;
  void set_fullscreen(bool) override;
  void set_focus() override;
  void set_skip_taskbar(bool) override;
  void request_user_attention(std::optional<UserAttention>) override;
  Status set_icon(const Icon& icon) override;
  void set_cursor_grab(bool) override;
  void set_cursor_visible(bool) override;
  void set_cursor_icon(const std::string& name) override;
  void set_cursor_position(PhysicalPosition p) override;
  void set_ignore_cursor_events(bool) override;
  void start_dragging() override;
  void print() override;
  void toggle_devtools() override;
  void edge_mouse(bool left_button_down) override;
  void when_on_screen(std::function<void()> fn) override;

 private:
  // Building (gtk_web_window_build.cpp).
  void build_view(const WindowOptions& options, WebKitWebContext* context);
  void build_window(const WindowSetup& setup);
  void apply_flags(const WindowSetup& setup);
  void show_initially(const WindowSetup& setup);
  void apply_size_hints();
  void apply_functions();

  // Toolkit signals (gtk_web_window_signals.cpp).
  void connect_signals();
  void on_configure();
  void focus_if_asked();
  void now_on_screen();
  void on_destroy();
  // A message of the page's channel; `reply` settles its promise, now or later.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_single_message(JSCValue* value, WebKitScriptMessageReply* reply);
  // {k: key, m: [strings]}: every string handled as a message; {k: key}: a pull.
  void on_batch(JSCValue* value, WebKitScriptMessageReply* reply);
  void on_pull(WebKitScriptMessageReply* reply);
  // [owed, answers…] as the reply of a batch or a pull.
  void return_answers(WebKitScriptMessageReply* reply, const std::vector<std::string>& answers);
  void hand_to_pull();
  std::size_t owed() const;
  // Runs the page's message; false when no answer will come through `token` (or it threw).
  bool hand_over(std::string&& text, std::uint64_t token);
  void drop_foreign_message();
  // Settles every open reply empty: its document is gone, or the window is.
  void release_replies();

  // Cursor (gtk_web_window_cursor.cpp).
  void set_view_cursor(const char* css_name);
  // Ends the pointer grab this window's page took, if it holds one.
  void release_cursor_grab();
  // Pages of the program's own schemes are not kept for Back and Forward: going back to the
  // loader loads it afresh, so it probes again instead of showing its last loading line.
  void keep_own_pages_out_of_back_forward_cache();
  void begin_drag(std::optional<GdkWindowEdge> edge);

  int logical(std::uint32_t physical) const;

  WindowId id_;
  std::string label_;
  std::string initial_url_;
  std::string channel_key_;
  bool foreign_message_logged_ = false;  // once per page load

  // Replies of the current document's messages that wait for their answer.
  std::unordered_map<std::uint64_t, ScriptReplyPtr> replies_;
  std::uint64_t next_reply_ = 0;
  // Batches: the one being handled collects the answers given meanwhile; the answers a batch
  // still owes after its reply went out wait for the page's pull.
  std::optional<std::uint64_t> collecting_;
  std::vector<std::string> collected_;
  std::unordered_map<std::uint64_t, std::size_t> owing_;  // batch → answers still to come
  std::vector<std::string> owed_ready_;                    // given, not yet handed to a pull
  ScriptReplyPtr pull_;  // null when the page has none waiting
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  WindowEvents events_;
  std::function<void(GtkWebWindow&)> on_gone_;

  GtkWindow* window_ = nullptr;  // owned by the toolkit until destroyed
  WebKitWebView* view_ = nullptr;  // child of window_
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<FileDrop> file_drop_;

  bool maximizable_ = true;
  bool minimizable_ = true;
  std::optional<std::pair<double, double>> min_size_;  // logical
  std::optional<std::pair<double, double>> max_size_;  // logical
  GdkWindowState state_ = GdkWindowState(0);
  Theme last_theme_ = Theme::Light;
  std::optional<std::pair<int, int>> pending_size_;  // logical, asked for and not yet confirmed
  std::optional<PhysicalSize> last_size_;
  std::optional<PhysicalPosition> last_position_;
  std::optional<std::pair<int, int>> hidden_at_;  // logical position kept while hidden
  bool focus_on_map_ = false;
  bool on_screen_ = false;
  std::vector<std::function<void()>> on_screen_waiters_;
  bool cursor_hidden_ = false;
  bool edge_cursor_ = false;
};

}  // namespace wenk::platform::gtk
