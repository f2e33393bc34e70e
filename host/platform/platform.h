// What the host asks of the window system. Only host/platform/gtk/ implements it with GTK and
// WebKit; everything else talks to these interfaces, so a Windows backend can be added later.
//
// Threading: every call except Platform::post_main, run_main and on_main_thread must be made on
// the user-interface thread (debug builds of the backend assert it). Event callbacks are invoked
// there too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/keys.h"

namespace wenk::platform {

using WindowId = std::uint64_t;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;          // whole area, task bars included
  PhysicalPosition position;  // top-left corner in virtual-screen coordinates
  double scale_factor = 1.0;
};

// A request to a private scheme, headers as the engine hands them.
struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};
// A body read piece by piece as the engine takes it, off the user-interface thread, so a large
// file never sits in memory whole.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual std::uint64_t size() const = 0;
  // The next bytes, at most `capacity`, into `buffer`: how many (0 once size() bytes are read),
  // or the failure text (the request then fails).
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};
struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  std::shared_ptr<BodyStream> stream;  // when set, the body instead of `body`
};
// Finishes a request, at once or later and from any thread; only the first call counts. No
// value fails the request (the engine then shows its own error page), as does dropping every
// copy of it uncalled.
using SchemeRespond = std::function<void(std::optional<SchemeResponse>)>;
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeRespond)>;

enum class Theme { Light, Dark };

// Raw pixels, 4 bytes (RGBA) per pixel, rows top first; see icon_check.h for what makes one whole.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
enum class UserAttention { Critical, Informational };

// Window events, delivered on the user-interface thread.
struct WindowEvents {
  // Page → host channel. `reply` names the message's own reply (see Window::reply); returns
  // whether an answer will go through it. A message it is not used for is answered empty at once.
  // The text is handed over (a long message is moved on to the worker that reads it).
  std::function<bool(std::string text, std::uint64_t reply)> on_message;
  // Asked before the window closes at the user's request; return false to keep it open.
  std::function<bool()> on_close_requested;
  std::function<void()> on_destroyed;
  std::function<void(PhysicalSize inner)> on_resized;
  std::function<void(PhysicalPosition outer)> on_moved;
  std::function<void(bool focused)> on_focus_changed;
  std::function<void(double scale, PhysicalSize inner)> on_scale_changed;
  std::function<void(Theme)> on_theme_changed;
  std::function<void(const std::vector<std::string>& paths)> on_file_drop_hover;
  std::function<void(const std::vector<std::string>& paths)> on_file_drop;
  std::function<void()> on_file_drop_cancelled;
};

// A script only documents at some URLs run: `allow` holds the engine's URL patterns
// ("scheme://host/path", "*" a wildcard; a "*" scheme stands for http and https).
struct LimitedScript {
  std::string source;
  std::vector<std::string> allow;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// How a new window starts. Sizes and positions are logical pixels.
struct WindowSetup {
  std::string label;
  std::string title;
  std::optional<std::string> user_agent;  // none: the engine's own
  LogicalSize size{800, 600};             // of the web view area
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<LogicalPosition> position;  // outer top-left corner; none: the window system's choice
  bool center = false;                      // on its monitor, whatever `position` says
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool visible = true;
  bool focus = true;      // takes the focus when shown
  bool file_drop = true;  // dropped files reach the window events, not the engine
  std::optional<Theme> theme;  // becomes the application's theme; none: unchanged
};

struct WindowOptions {
  WindowSetup window;
  std::string url;                                   // resolved absolute URL to load
  std::vector<std::string> scripts;                  // run at document start, in order
  std::vector<LimitedScript> limited_scripts;        // run before `scripts`, where allowed
  // Whether the document at the first URL (empty: none yet) may load the second in any of the
  // window's frames; none: every load is allowed.
  std::function<bool(std::string_view, std::string_view)> may_load;
  // Every message of the top frame's channel starts with it; others are dropped unanswered.
  std::string channel_key;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;  // scheme name → handler
};

class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  virtual const std::string& label() const = 0;
  virtual std::string current_url() const = 0;
  virtual void evaluate_script(const std::string& script) = 0;  // fire and forget
  // Settles the page's promise of the message `reply` with `text`. False when that message's
  // document is gone (or the reply was used): the caller evaluates a script instead, and `text`
  // is left as it was. True: `text` was taken (answers can be large; they are not copied).
  virtual bool reply(std::uint64_t reply, std::string&& text) = 0;
  virtual void load_url(const std::string& url) = 0;

  // Geometry, in physical pixels. Positions fail where the window system keeps them from
  // programs (a Wayland compositor places windows itself), with the system's description.
  virtual double scale_factor() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual Status set_outer_position(PhysicalPosition p) = 0;
  virtual void set_inner_size(PhysicalSize s) = 0;
  virtual void set_min_size(std::optional<PhysicalSize> s) = 0;
  virtual void set_max_size(std::optional<PhysicalSize> s) = 0;
  virtual Status center() = 0;
  // Runs `fn` once the window is on screen in its frame (at once when it already is).
  virtual void when_on_screen(std::function<void()> fn) = 0;

  // State.
  virtual bool is_fullscreen() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_visible() const = 0;
  virtual std::string title() const = 0;
  virtual Theme theme() const = 0;

  virtual void set_resizable(bool) = 0;
  virtual void set_maximizable(bool) = 0;
  virtual void set_minimizable(bool) = 0;
  virtual void set_closable(bool) = 0;
  virtual void set_title(const std::string&) = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void close() = 0;  // destroys at once, no close request
  virtual void set_decorations(bool) = 0;
  virtual void set_always_on_top(bool) = 0;
  virtual void set_content_protected(bool) = 0;  // no-op where the system cannot
  virtual void set_fullscreen(bool) = 0;
  virtual void set_focus() = 0;
  virtual void set_skip_taskbar(bool) = 0;
  virtual void request_user_attention(std::optional<UserAttention>) = 0;
  // Fails for a bad image ("invalid icon: ...") and for a closed window.
  virtual Status set_icon(const Icon& icon) = 0;
  virtual void set_cursor_grab(bool) = 0;
  virtual void set_cursor_visible(bool) = 0;
  virtual void set_cursor_icon(const std::string& name) = 0;  // one of the 35 cursor names
  virtual void set_cursor_position(PhysicalPosition p) = 0;
  virtual void set_ignore_cursor_events(bool) = 0;
  virtual void start_dragging() = 0;
  virtual void print() = 0;
  virtual void toggle_devtools() = 0;
  // Reserved mouse strings of the channel: hit-test the edges and set a cursor / start a resize.
  virtual void edge_mouse(bool left_button_down) = 0;
};

struct TrayItem {
  std::string id;  // empty: separator
  std::string title;
};
struct TrayEvents {
  std::function<void(const std::string& id)> on_menu_item;
  std::function<void()> on_left_click;
  std::function<void()> on_right_click;
  std::function<void()> on_double_click;
};

// A desktop notification, attributed to the program by app_name.
struct Notification {
  std::string app_name;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> icon;  // an icon file path or an icon name
};

// System notifications. show() hands the notification over and returns at once, whatever the
// notification server does; problems are the backend's to log.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const Notification& notification) = 0;
};

// The text clipboard (the CLIPBOARD selection on X11).
class Clipboard {
 public:
  // No value: the clipboard holds no text.
  using TextResult = Result<std::optional<std::string>>;
  virtual ~Clipboard() = default;
  virtual Status write_text(const std::string& text) = 0;
  // `done` runs on the user-interface thread, possibly before read_text returns.
  virtual void read_text(std::function<void(TextResult)> done) = 0;
};

// Native dialogs, modal to a window of this program. They return at once: the answer comes
// through `done` on the user-interface thread, and no nested event loop runs meanwhile. When the
// parent window closes first (or is already gone), the dialog closes and `done` is dropped
// without being called.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};
enum class FileDialogMode { OpenFile, OpenFiles, OpenFolder, OpenFolders, Save };
struct FileDialog {
  FileDialogMode mode = FileDialogMode::OpenFile;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;       // in the order shown
  std::optional<std::string> folder;     // where the dialog starts
  std::optional<std::string> file_name;  // proposed (saving) or selected (opening) there
};
enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };
struct MessageBox {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  // Labels replacing the buttons' own, accepting button first; shorter lists keep the rest.
  std::vector<std::string> labels;
};
class Dialogs {
 public:
  // No value: cancelled.
  using Picked = std::function<void(std::optional<std::vector<std::string>> paths)>;
  virtual ~Dialogs() = default;
  virtual void choose_files(WindowId parent, const FileDialog& dialog, Picked done) = 0;
  // `done` gets true only for the accepting button; closing the box is false.
  virtual void show_message(WindowId parent, const MessageBox& box, std::function<void(bool accepted)> done) = 0;
};

// System-wide key combinations (platform/keys.h names the keys).
class Hotkeys {
 public:
  using Done = std::function<void(Status)>;
  virtual ~Hotkeys() = default;
  // Holds `keys` for this program; `pressed` runs on the user-interface thread at each press.
  // `done` gets the outcome on the user-interface thread, possibly before grab returns (a
  // desktop service may first ask the user): it fails with "hotkey already registered: …" when
  // this or another program holds the combination, or with the system's text.
  virtual void grab(const KeyCombination& keys, std::function<void()> pressed, Done done) = 0;
  // Ends a grab that succeeded; nothing for keys not held.
  virtual void release(const KeyCombination& keys) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Connects to the window system. On failure returns the system's description.
  virtual Status init() = 0;
  // Creates and shows (as options.window says) a window; fails with the system's description.
  virtual Result<Window*> create_window(const WindowOptions& options, WindowEvents events) = 0;
  virtual Window* window_by_label(const std::string& label) = 0;
  virtual Window* window_by_id(WindowId id) = 0;
  virtual std::vector<Window*> windows() = 0;  // in creation order
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::vector<Monitor> available_monitors() = 0;
  virtual void set_default_icon(const Icon& icon) = 0;
  virtual Status create_tray(const Icon& icon, const std::vector<TrayItem>& menu, TrayEvents events) = 0;
  virtual void set_tray_item_title(const std::string& id, const std::string& title) = 0;
  virtual Notifier& notifier() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Hotkeys& hotkeys() = 0;
  // Runs the event loop until quit() or until the last window is destroyed; returns the exit status.
  virtual int run() = 0;
  virtual void quit(int status) = 0;
  // Thread-safe. The one queue to the user-interface thread: fn runs there later, in the order
  // posted.
  virtual void post_main(std::function<void()> fn) = 0;
  // Thread-safe. On the user-interface thread with nothing waiting in that queue, fn runs now;
  // otherwise it is posted behind what waits.
  virtual void run_main(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
};

// The backend of this build, for the program of this identifier (names its files and bus names).
std::unique_ptr<Platform> make_platform(const std::string& identifier);

}  // namespace wenk::platform
