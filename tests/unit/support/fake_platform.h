// In-memory stand-ins for platform::Window and platform::Platform. Windows record what is
// asked of them; post_main queues work until the test drains it, so tests control when the
// "user-interface thread" runs.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/answer_script.h"
#include "bridge/router.h"
#include "platform/platform.h"
#include "recording.h"

namespace wenk::testing {

// State sits in public fields, which a test may preset and the getters hand back. Nothing links
// one field to another: maximize() leaves the sizes alone, and set_inner_size() leaves `outer` at
// its old value, so a test that needs both must set both.
class FakeWindow : public platform::Window {
 public:
  FakeWindow(platform::WindowId id, std::string label) : id_(id), label_(std::move(label)) {}

  // What the window was asked to do, in order ("hide", "set_title:x", "eval", ...).
  std::vector<std::string> calls;
  // Each entry pairs with one "eval" in `calls`, which shows when a script ran relative to other
  // requests but not its text.
  std::vector<std::string> scripts;  // evaluated scripts
  // Empty for a window built without FakePlatform::add_window; close() then only logs.
  std::function<void()> on_close;    // set by FakePlatform

  // Adjustable state read by the getters.
  std::string url = "quelm://localhost/index.html";
  double scale = 1.0;
  platform::PhysicalPosition inner_pos{10, 40};
  // The defaults agree with each other: the content starts 30 pixels below the outer corner (40 -
  // 10), and the outer height exceeds the inner by the same 30 (630 - 600).
  platform::PhysicalPosition outer_pos{10, 10};
  platform::PhysicalSize inner{800, 600};
  platform::PhysicalSize outer{800, 630};
  // Separate from FakePlatform::primary and FakePlatform::monitors, which merely start with the
  // same values; changing one does not change the others. An empty value plays a window that is on
  // no monitor.
  std::optional<platform::Monitor> monitor = platform::Monitor{"DUMMY0", {1920, 1080}, {0, 0}, 1.0};
  bool fullscreen = false, minimized = false, maximized = false, focused = true, decorated = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true, visible = true;
  std::string window_title = "Quelm App";
  platform::Theme window_theme = platform::Theme::Light;
  std::optional<platform::PhysicalSize> min_size, max_size;
  std::optional<platform::UserAttention> attention;
  std::string cursor = "default";
  std::optional<std::string> icon_error;  // what set_icon answers
  // While set, both position getters, set_outer_position() and center() fail with this text. Sizes
  // are not affected.
  std::optional<std::string> placement_error;

  platform::WindowId id() const override { return id_; }
  const std::string& label() const override { return label_; }
  std::string current_url() const override { return url; }
  void evaluate_script(const std::string& script) override {
    calls.push_back("eval");
    scripts.push_back(script);
  }
  // Leaves no entry in `calls`; a test sees the navigation through `url`.
  void load_url(const std::string& u) override { url = u; }
  // No message replies here: answers arrive as scripts, which tests read back.
  bool reply(std::uint64_t, std::string&&) override { return false; }

  double scale_factor() const override { return scale; }
  // Positions fail with `placement_error` when set, as on a compositor that places windows itself.
  Result<platform::PhysicalPosition> inner_position() const override {
    if (placement_error) return fail(*placement_error);
    return inner_pos;
  }
  Result<platform::PhysicalPosition> outer_position() const override {
    if (placement_error) return fail(*placement_error);
    return outer_pos;
  }
  platform::PhysicalSize inner_size() const override { return inner; }
  platform::PhysicalSize outer_size() const override { return outer; }
  std::optional<platform::Monitor> current_monitor() const override { return monitor; }
  // A refused move changes neither `outer_pos` nor `calls`, so a logged move is one that took
  // effect. `inner_pos` does not follow the move.
  Status set_outer_position(platform::PhysicalPosition p) override {
    if (placement_error) return fail(*placement_error);
    outer_pos = p;
    calls.push_back("set_outer_position:" + std::to_string(p.x) + "," + std::to_string(p.y));
    return {};
  }
  void set_inner_size(platform::PhysicalSize s) override {
    inner = s;
    calls.push_back("set_inner_size:" + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  // The log entry carries no value, so read `min_size` for it; an empty optional means the limit
  // was lifted. The limit is only stored: set_inner_size() does not clamp to it.
  void set_min_size(std::optional<platform::PhysicalSize> s) override {
    min_size = s;
    calls.push_back("set_min_size");
  }
  void set_max_size(std::optional<platform::PhysicalSize> s) override {
    max_size = s;
    calls.push_back("set_max_size");
  }
  Status center() override {
    if (placement_error) return fail(*placement_error);
    // Only the request is logged; `outer_pos` is not recomputed from the monitor.
    calls.push_back("center");
    return {};
  }
  // Runs `fn` before returning if the window is already on screen, else keeps it for
  // come_on_screen(). Windows start off screen, so by default callbacks wait.
  void when_on_screen(std::function<void()> fn) override {
    if (on_screen) {
      fn();
    } else {
      on_screen_waiters.push_back(std::move(fn));
    }
  }
  // What the window system's first map does.
  void come_on_screen() {
    // Set before the callbacks run, so one that calls when_on_screen() again is run at once
    // instead of being stored with nobody left to run it.
    on_screen = true;
    // Moving the list out empties the member, so each callback runs once even if come_on_screen()
    // is called again.
    auto waiters = std::move(on_screen_waiters);
    for (auto& fn : waiters) fn();
  }
  bool on_screen = false;
  std::vector<std::function<void()>> on_screen_waiters;

  bool is_fullscreen() const override { return fullscreen; }
  bool is_minimized() const override { return minimized; }
  bool is_maximized() const override { return maximized; }
  bool is_focused() const override { return focused; }
  bool is_decorated() const override { return decorated; }
  bool is_resizable() const override { return resizable; }
  bool is_maximizable() const override { return maximizable; }
  bool is_minimizable() const override { return minimizable; }
  bool is_closable() const override { return closable; }
  bool is_visible() const override { return visible; }
  std::string title() const override { return window_title; }
  platform::Theme theme() const override { return window_theme; }

  void set_resizable(bool v) override { resizable = v; calls.push_back(flag("set_resizable", v)); }
  void set_maximizable(bool v) override { maximizable = v; calls.push_back(flag("set_maximizable", v)); }
  void set_minimizable(bool v) override { minimizable = v; calls.push_back(flag("set_minimizable", v)); }
  void set_closable(bool v) override { closable = v; calls.push_back(flag("set_closable", v)); }
  void set_title(const std::string& t) override { window_title = t; calls.push_back("set_title:" + t); }
  void maximize() override { maximized = true; calls.push_back("maximize"); }
  void unmaximize() override { maximized = false; calls.push_back("unmaximize"); }
  void minimize() override { minimized = true; calls.push_back("minimize"); }
  void unminimize() override { minimized = false; calls.push_back("unminimize"); }
  void show() override { visible = true; calls.push_back("show"); }
  void hide() override { visible = false; calls.push_back("hide"); }
  // Under FakePlatform, on_close moves this window out of the open list but keeps the object
  // alive, so the callback can finish and the test can still read `calls` afterwards.
  void close() override {
    calls.push_back("close");
    if (on_close) on_close();
  }
  void set_decorations(bool v) override { decorated = v; calls.push_back(flag("set_decorations", v)); }
  // No getter reports this state, so the log entry is the only trace of it.
  void set_always_on_top(bool v) override { calls.push_back(flag("set_always_on_top", v)); }
  void set_content_protected(bool v) override { calls.push_back(flag("set_content_protected", v)); }
  void set_fullscreen(bool v) override { fullscreen = v; calls.push_back(flag("set_fullscreen", v)); }
  // Does not touch `focused`; a test that expects the window to gain focus sets the field itself.
  void set_focus() override { calls.push_back("set_focus"); }
  void set_skip_taskbar(bool v) override { calls.push_back(flag("set_skip_taskbar", v)); }
  void request_user_attention(std::optional<platform::UserAttention> a) override {
    attention = a;
    calls.push_back("request_user_attention");
  }
  Status set_icon(const platform::Icon& icon) override {
    // Logged before the error check, so a refused icon shows up too, unlike a refused move. The
    // first number is the byte count: a 2x2 icon with 16 bytes gives "set_icon:16:2x2".
    calls.push_back("set_icon:" + std::to_string(icon.rgba.size()) + ":" + std::to_string(icon.width) + "x" +
                    std::to_string(icon.height));
    if (icon_error) return fail(*icon_error);
    return {};
  }
  void set_cursor_grab(bool v) override { calls.push_back(flag("set_cursor_grab", v)); }
  void set_cursor_visible(bool v) override { calls.push_back(flag("set_cursor_visible", v)); }
  void set_cursor_icon(const std::string& name) override {
    cursor = name;
    calls.push_back("set_cursor_icon:" + name);
  }
  void set_cursor_position(platform::PhysicalPosition p) override {
    calls.push_back("set_cursor_position:" + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void set_ignore_cursor_events(bool v) override { calls.push_back(flag("set_ignore_cursor_events", v)); }
  void start_dragging() override { calls.push_back("start_dragging"); }
  void print() override { calls.push_back("print"); }
  void toggle_devtools() override { calls.push_back("toggle_devtools"); }
  void edge_mouse(bool down) override { calls.push_back(flag("edge_mouse", down)); }

 private:
  // Builds the log entry for a switch: flag("set_resizable", true) gives "set_resizable:true".
  static std::string flag(const char* name, bool v) { return std::string(name) + ":" + (v ? "true" : "false"); }
  platform::WindowId id_;
  std::string label_;
};

// Records every notification shown.
class FakeNotifier : public platform::Notifier {
 public:
  void show(const platform::Notification& notification) override { shown.push_back(notification); }
  std::vector<platform::Notification> shown;
};

// One text slot. Reads answer at once with `read_answer` when it is set, else with the slot.
class FakeClipboard : public platform::Clipboard {
 public:
  Status write_text(const std::string& value) override {
    // A refused write keeps the previous text, so a test can check that nothing was overwritten.
    if (write_error) return fail(*write_error);
    text = value;
    return {};
  }
  void read_text(std::function<void(TextResult)> done) override {
    // `done` runs before read_text() returns, so callers get no delay here. A slot that was never
    // written is passed on as an empty optional.
    done(read_answer ? *read_answer : TextResult(text));
  }
  std::optional<std::string> text;
  std::optional<std::string> write_error;
  std::optional<TextResult> read_answer;
};

// Dialogs wait, recorded, until the test answers them (or closes their window).
class FakeDialogs : public platform::Dialogs {
 public:
  // One open file dialog. The test plays the user by calling `done`; the entry stays in `files`
  // afterwards, so indexes keep matching the order of the requests.
  struct Files {
    platform::WindowId parent;
    platform::FileDialog dialog;
    Picked done;
  };
  struct Message {
    platform::WindowId parent;
    platform::MessageBox box;
    std::function<void(bool)> done;
  };
  void choose_files(platform::WindowId parent, const platform::FileDialog& dialog, Picked done) override {
    files.push_back({parent, dialog, std::move(done)});
  }
  void show_message(platform::WindowId parent, const platform::MessageBox& box,
                    std::function<void(bool)> done) override {
    messages.push_back({parent, box, std::move(done)});
  }
  std::vector<Files> files;
  std::vector<Message> messages;
};

// Grabs held in a set; `taken` plays combinations other programs hold. With `defer`, each
// outcome waits in `waiting` until settle() gives it, as a desktop service that asks the user does.
class FakeHotkeys : public platform::Hotkeys {
 public:
  void grab(const platform::KeyCombination& keys, std::function<void()> pressed, Done done) override {
    Status outcome;
    // A combination can be held once: a second grab is refused and the first callback stays in
    // place. `taken` is filled by the test alone.
    if (held.count(keys) || taken.count(keys)) {
      outcome = fail("hotkey already registered: " + describe(keys));
    } else {
      // Takes effect now even with `defer`: press() already reaches the callback, and another grab
      // of the same keys is refused, while the outcome still waits.
      held[keys] = std::move(pressed);
    }
    if (defer) {
      waiting.push_back({keys, std::move(outcome), std::move(done)});
    } else {
      done(std::move(outcome));
    }
  }
  // Leaves `waiting` alone, so a deferred outcome is still delivered by settle() after its
  // combination was released.
  void release(const platform::KeyCombination& keys) override { held.erase(keys); }
  // Gives the oldest waiting outcome, or `refusal` instead (the grab is then not held).
  void settle(std::optional<std::string> refusal = std::nullopt) {
    // Requires a waiting outcome; front() on an empty vector is undefined. The entry is taken out
    // before `done` runs, because `done` may call grab() and so append to `waiting`.
    auto next = std::move(waiting.front());
    waiting.erase(waiting.begin());
    if (refusal) {
      held.erase(next.keys);
      next.outcome = fail(*refusal);
    }
    next.done(std::move(next.outcome));
  }
  // A press of a held combination, as the window system reports it.
  void press(const platform::KeyCombination& keys) {
    // A combination that is not held is ignored, so a test can press after release() to show that
    // nothing fires.
    if (auto found = held.find(keys); found != held.end()) found->second();
  }
  // The fake's own words for a combination in its refusals.
  static std::string describe(const platform::KeyCombination& keys) {
    // The casts make the key and the character print as numbers: modifiers 1, key 0 and character
    // 'a' read "mods 1 key 0 char 97".
    return "mods " + std::to_string(keys.modifiers) + " key " + std::to_string(static_cast<int>(keys.key)) + " char " +
           std::to_string(static_cast<std::uint32_t>(keys.character));
  }
  struct Waiting {
    platform::KeyCombination keys;
    Status outcome;
    Done done;
  };
  std::map<platform::KeyCombination, std::function<void()>> held;
  std::set<platform::KeyCombination> taken;
  bool defer = false;
  std::vector<Waiting> waiting;
};

// Owns the windows and the work queue, and stands in for the event loop: queued work runs only
// inside drain(). The containers have no lock, so calls from several threads need ordering by the
// test. `main_thread` merely sets what on_main_thread() answers; no thread is compared.
class FakePlatform : public platform::Platform {
 public:
  // Adds an open window directly (as if created at start-up).
  FakeWindow& add_window(const std::string& label) {
    // Ids count up from 1 and are not reused, so the id of a destroyed window cannot match a later
    // one.
    auto window = std::make_unique<FakeWindow>(next_id_++, label);
    // The window lives on the heap, so this pointer and the returned reference stay valid when
    // `windows_` grows or the entry moves to `graveyard_`.
    auto* raw = window.get();
    raw->on_close = [this, id = raw->id()] { destroy(id); };
    windows_.push_back(std::move(window));
    return *raw;
  }
  // Removes a window as the window system would after it is destroyed; runs its on_destroyed.
  void destroy(platform::WindowId id) {
    // An unknown id falls through without effect, so closing a window twice runs on_destroyed
    // once.
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if ((*it)->id() != id) continue;
      // Taken off the list before on_destroyed runs, so the callback no longer finds this window
      // through lookups by id or label.
      auto gone = std::move(*it);
      windows_.erase(it);
      auto found = events_.find(id);
      if (found != events_.end() && found->second.on_destroyed) found->second.on_destroyed();
      graveyard_.push_back(std::move(gone));  // keep references held by tests valid
      return;
    }
  }
  FakeWindow* fake(const std::string& label) {
    // Labels are not checked for duplicates; the oldest open window with the label wins.
    for (auto& w : windows_) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }

  // Runs queued user-interface work until none is left.
  void drain() {
    // The queue is checked again after each call, so work posted by running work is done in the
    // same drain. Work that keeps reposting itself would not let this end.
    while (!queue_.empty()) {
      // Removed before it runs, so run_main() called from the last queued function sees an empty
      // queue and runs directly.
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      fn();
    }
  }
  std::size_t queued() const { return queue_.size(); }

  std::optional<std::string> create_error;         // what create_window fails with
  std::vector<platform::WindowOptions> created;    // options of create_window calls
  std::map<std::string, std::string> tray_titles;  // item id → last title set
  std::optional<platform::Monitor> primary = platform::Monitor{"DUMMY0", {1920, 1080}, {0, 0}, 1.0};
  std::vector<platform::Monitor> monitors{platform::Monitor{"DUMMY0", {1920, 1080}, {0, 0}, 1.0}};
  bool main_thread = true;

  Status init() override { return {}; }
  Result<platform::Window*> create_window(const platform::WindowOptions& options, platform::WindowEvents events) override {
    // Recorded before the error check, so failed attempts count too. `create_error` stays in force
    // until the test clears it.
    created.push_back(options);
    if (create_error) return fail(*create_error);
    // Only the label is taken from the options; size, title and the rest keep the FakeWindow
    // defaults, and the test reads the requested values from `created`.
    auto& window = add_window(options.window.label);
    events_[window.id()] = std::move(events);
    return static_cast<platform::Window*>(&window);
  }
  platform::Window* window_by_label(const std::string& label) override { return fake(label); }
  platform::Window* window_by_id(platform::WindowId id) override {
    for (auto& w : windows_) {
      if (w->id() == id) return w.get();
    }
    return nullptr;
  }
  std::vector<platform::Window*> windows() override {
    std::vector<platform::Window*> all;
    for (auto& w : windows_) all.push_back(w.get());
    return all;
  }
  std::optional<platform::Monitor> primary_monitor() override { return primary; }
  std::vector<platform::Monitor> available_monitors() override { return monitors; }
  void set_default_icon(const platform::Icon&) override {}
  Status create_tray(const platform::Icon&, const std::vector<platform::TrayItem>&, platform::TrayEvents) override {
    return {};
  }
  // Accepts any id, since create_tray() keeps no items to check against.
  void set_tray_item_title(const std::string& id, const std::string& title) override { tray_titles[id] = title; }
  FakeNotifier notifications;
  FakeClipboard clipboard_slot;
  platform::Notifier& notifier() override { return notifications; }
  platform::Clipboard& clipboard() override { return clipboard_slot; }
  FakeDialogs dialog_boxes;
  FakeHotkeys hotkey_grabs;
  platform::Dialogs& dialogs() override { return dialog_boxes; }
  platform::Hotkeys& hotkeys() override { return hotkey_grabs; }
  // Returns at once without draining the queue; tests call drain() instead.
  int run() override { return 0; }
  void quit(int) override {}
  void post_main(std::function<void()> fn) override { queue_.push_back(std::move(fn)); }
  void run_main(std::function<void()> fn) override {
    // Direct only if nothing is queued, to keep order: after post_main(a), run_main(b) puts b
    // behind a. With `main_thread` false the work always waits for drain().
    if (main_thread && queue_.empty()) return fn();
    queue_.push_back(std::move(fn));
  }
  bool on_main_thread() const override { return main_thread; }

  // Event callbacks handed to create_window, by window id.
  platform::WindowEvents* events_of(platform::WindowId id) {
    // Null for windows made with add_window(), which have no events. Entries outlive destroy(), so
    // late events can still be played.
    auto it = events_.find(id);
    return it == events_.end() ? nullptr : &it->second;
  }

 private:
  platform::WindowId next_id_ = 1;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  std::vector<std::unique_ptr<FakeWindow>> graveyard_;
  std::map<platform::WindowId, platform::WindowEvents> events_;
  std::deque<std::function<void()>> queue_;
};

using testing_support::RecordingSink;

// Hands scripts straight to the fake windows, so tests read what each page got from
// FakeWindow::scripts.
class WindowEvalSink : public bridge::ScriptSink {
 public:
  explicit WindowEvalSink(platform::Platform& platform) : platform_(platform) {}
  void eval(bridge::WindowId window, std::string script) override {
    // A script for a window that is already destroyed is dropped, as the lookup covers open
    // windows only.
    if (auto* target = platform_.window_by_id(window)) target->evaluate_script(script);
  }

 private:
  platform::Platform& platform_;
};

// One call's answer handle (callback 1, error 2) and the script it produced.
struct AnswerProbe {
  // Must stay declared before `answer`, whose initializer uses it; members are initialized in
  // declaration order.
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  bridge::Answer answer{sink, 1, 1, 2};

  // The single answer script, or "<no answer>" / "<N answers>".
  std::string script() const {
    if (sink->scripts.size() == 1) return sink->scripts.front();
    // More than one answer is reported as a count, so a double answer fails a comparison with a
    // readable text such as "<2 answers>".
    return sink->scripts.empty() ? "<no answer>" : "<" + std::to_string(sink->scripts.size()) + " answers>";
  }
  // The script expected for a success, built with the same ids 1 and 2 as `answer` so it can be
  // compared with script() directly.
  static std::string ok(const nlohmann::json& value) { return bridge::answer_script(1, 2, true, value); }
  static std::string failed(const std::string& text) { return bridge::answer_script(1, 2, false, text); }
};

}  // namespace wenk::testing
