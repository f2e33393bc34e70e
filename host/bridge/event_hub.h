// The host side of events: per-window listener records, delivery of emitted events into
// pages, the built-in window events and the window list kept in every page.
//
// Threading: record access is thread-safe. emit_to/emit_all may be called from any thread
// (they hop to the user-interface thread). Everything else runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/router.h"
#include "platform/platform.h"

namespace wenk::bridge {

using ListenerId = std::uint32_t;

// The page scripts the hub evaluates; see page_event_scripts() for the real ones.
struct EventScripts {
  // Calls the page's delivery function with {event, windowLabel: source, payload}.
  std::function<std::string(const std::string& event, const std::optional<std::string>& source,
                            const nlohmann::json& payload)>
      deliver;
  // Adds {id, windowLabel: label, handler: _<handler>} to the page registry for event.
  std::function<std::string(const std::string& event, const std::optional<std::string>& label, ListenerId id,
                            std::uint64_t handler)>
      listen;
  // Removes the first page listener of event with this id.
  std::function<std::string(const std::string& event, ListenerId id)> unlisten;
  // Sets __QUELM_METADATA__.__windows to these labels.
  std::function<std::string(const std::vector<std::string>& labels)> set_windows;
  // Drops the records with this label from __QUELM_METADATA__.__windows.
  std::function<std::string(const std::string& label)> remove_window;
};

// The scripts of the injected page side.
EventScripts page_event_scripts();

namespace event_names {
inline constexpr const char* kResize = "quelm://resize";
inline constexpr const char* kMove = "quelm://move";
inline constexpr const char* kCloseRequested = "quelm://close-requested";
inline constexpr const char* kWindowCreated = "quelm://window-created";
inline constexpr const char* kDestroyed = "quelm://destroyed";
inline constexpr const char* kFocus = "quelm://focus";
inline constexpr const char* kBlur = "quelm://blur";
inline constexpr const char* kScaleChange = "quelm://scale-change";
inline constexpr const char* kThemeChanged = "quelm://theme-changed";
inline constexpr const char* kFileDrop = "quelm://file-drop";
inline constexpr const char* kFileDropHover = "quelm://file-drop-hover";
inline constexpr const char* kFileDropCancelled = "quelm://file-drop-cancelled";
}  // namespace event_names

// Host-side listener records: per window label, (listener label or none, event name) → ids.
// Thread-safe.
class ListenerRecords {
 public:
  void add(const std::string& window, const std::optional<std::string>& label, const std::string& event,
           ListenerId id);
  // Removes id from the records of `window` for `event` (any listener label); a key whose
  // set becomes empty is dropped.
  void remove(const std::string& window, const std::string& event, ListenerId id);
  bool has(const std::string& window, const std::optional<std::string>& label, const std::string& event) const;
  // Whether a window event of `event` from the window labelled `source` reaches `window`:
  // a record under no label or under `source`.
  bool wants(const std::string& window, const std::string& source, const std::string& event) const;
  void drop_window(const std::string& window);

 private:
  using Key = std::pair<std::optional<std::string>, std::string>;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<Key, std::set<ListenerId>>> records_;
};

// Called with the paths of a file drop before the event goes out (scope grants).
using FileDropHook = std::function<void(const std::vector<std::string>& paths)>;

class EventHub {
 public:
  // `platform` must outlive the hub, and the hub every window it made events for. Every script
  // goes to pages through `sink`, in order with the answers of calls.
  EventHub(platform::Platform& platform, std::shared_ptr<ScriptSink> sink, EventScripts scripts = page_event_scripts());

  // Window event callbacks for the window labelled `label`: resize, move, focus, close
  // request, destroyed, scale, theme and file drop. on_message is left for the caller to fill.
  platform::WindowEvents window_events(const std::string& label);

  // Any thread. Deliver to the window labelled `target` (none: nothing) or to every window.
  void emit_to(const std::string& target, const std::string& event, const std::optional<std::string>& source,
               const nlohmann::json& payload);
  void emit_all(const std::string& event, const std::optional<std::string>& source, const nlohmann::json& payload);

  // UI thread. Page subscription in `window`: registration script, then the record.
  // False when the window is gone (no record is added).
  bool listen(platform::WindowId window, const std::optional<std::string>& label, const std::string& event,
              ListenerId id, std::uint64_t handler);
  // UI thread. Page unsubscription in `window` (the records go even if the window is gone).
  void unlisten(platform::WindowId window, const std::string& label_of_window, const std::string& event,
                ListenerId id);

  // UI thread. Built-in event of the window labelled `source`, to the windows recorded for it.
  void emit_window_event(const std::string& source, const std::string& event, const nlohmann::json& payload);
  // UI thread. Returns whether the window may close; emits the close request either way.
  bool close_requested(const std::string& label);
  // UI thread. Emits destroyed, then removes the label from every page's window list.
  void destroyed(const std::string& label);
  // UI thread. After a window was created at run time: window list update everywhere, then
  // the window-created notice to every other window.
  void window_created(const std::string& label);
  // UI thread. File drop on the window labelled `label`: hooks first, then the event.
  void file_dropped(const std::string& label, const std::vector<std::string>& paths);

  void add_file_drop_hook(FileDropHook hook);

  ListenerRecords& records() { return records_; }

 private:
  void on_ui(std::function<void()> fn);
  void deliver(platform::Window& window, const std::string& event, const std::optional<std::string>& source,
               const nlohmann::json& payload);

  void send(platform::Window& window, std::string script);

  platform::Platform& platform_;
  std::shared_ptr<ScriptSink> sink_;
  EventScripts scripts_;
  ListenerRecords records_;
  std::mutex hooks_mutex_;
  std::vector<FileDropHook> file_drop_hooks_;
};

}  // namespace wenk::bridge
