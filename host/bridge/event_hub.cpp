/*
 * Turns host and window events into scripts that run in pages. The callbacks from window_events
 * carry a window's label into emit_window_event or a handler of their own, which look up the
 * listener records to pick receiving windows. emit_to and emit_all skip those records and hand the
 * script to their target windows directly. Every script is rendered through scripts_ and leaves
 * through send, so one sink sees them all in the order sent. The records and the file drop hooks
 * each have their own mutex, while windows are looked up on the user-interface thread.
 */
#include "bridge/event_hub.h"

#include "bridge/event_scripts.h"
#include "bridge/window_json.h"

namespace wenk::bridge {

using Json = nlohmann::json;

// ---- ListenerRecords --------------------------------------------------------------------

void ListenerRecords::add(const std::string& window, const std::optional<std::string>& label,
                          const std::string& event, ListenerId id) {
  std::lock_guard lock(mutex_);
  // Both lookups create missing entries, and the set makes adding the same id twice harmless.
  records_[window][Key{label, event}].insert(id);
}

// The caller doesn't know the listener label, so all keys of the window are scanned: id 7 stored
// under (none, "x") and under ("main", "x") goes from both.
void ListenerRecords::remove(const std::string& window, const std::string& event, ListenerId id) {
  std::lock_guard lock(mutex_);
  auto found = records_.find(window);
  if (found == records_.end()) return;
  auto& keys = found->second;
  for (auto it = keys.begin(); it != keys.end();) {
    // The order of the tests matters: the id is erased only under a matching event, and the key is
    // dropped only if that erase emptied its set. Map erase returns the next iterator, so the loop
    // must not advance again in that case.
    if (it->first.second == event && it->second.erase(id) > 0 && it->second.empty()) {
      it = keys.erase(it);
    } else {
      ++it;
    }
  }
  if (keys.empty()) records_.erase(found);
}

bool ListenerRecords::has(const std::string& window, const std::optional<std::string>& label,
                          const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto found = records_.find(window);
  // The match is exact: asking for label "main" doesn't find a record made with no label, a
  // difference close_requested relies on.
  return found != records_.end() && found->second.count(Key{label, event}) > 0;
}

bool ListenerRecords::wants(const std::string& window, const std::string& source, const std::string& event) const {
  std::lock_guard lock(mutex_);
  auto found = records_.find(window);
  if (found == records_.end()) return false;
  // For an event from "a" checked against window "b", the keys tried in b's records are (none,
  // event) and ("a", event). A record b holds under its own label doesn't match.
  return found->second.count(Key{std::nullopt, event}) > 0 || found->second.count(Key{source, event}) > 0;
}

void ListenerRecords::drop_window(const std::string& window) {
  std::lock_guard lock(mutex_);
  records_.erase(window);
}

// ---- EventHub ---------------------------------------------------------------------------

EventScripts page_event_scripts() {
  EventScripts scripts;
  scripts.deliver = [](const std::string& event, const std::optional<std::string>& source, const Json& payload) {
    return event_delivery_script(event, source, payload);
  };
  scripts.listen = [](const std::string& event, const std::optional<std::string>& label, ListenerId id,
                      std::uint64_t handler) { return listener_registration_script(event, label, id, handler); };
  scripts.unlisten = [](const std::string& event, ListenerId id) {
    return listener_unregistration_script(event, id);
  };
  scripts.set_windows = [](const std::vector<std::string>& labels) { return metadata_update_script(labels); };
  scripts.remove_window = [](const std::string& label) { return metadata_removal_script(label); };
  return scripts;
}

EventHub::EventHub(platform::Platform& platform, std::shared_ptr<ScriptSink> sink, EventScripts scripts)
    : platform_(platform), sink_(std::move(sink)), scripts_(std::move(scripts)) {}

// Each callback keeps its own copy of the label but a plain pointer to the hub, so it works by
// label even after the argument is gone.
platform::WindowEvents EventHub::window_events(const std::string& label) {
  using namespace event_names;
  platform::WindowEvents events;
  events.on_close_requested = [this, label] { return close_requested(label); };
  events.on_destroyed = [this, label] { destroyed(label); };
  events.on_resized = [this, label](platform::PhysicalSize inner) {
    emit_window_event(label, kResize, to_json(inner));
  };
  events.on_moved = [this, label](platform::PhysicalPosition outer) {
    emit_window_event(label, kMove, to_json(outer));
  };
  events.on_focus_changed = [this, label](bool focused) {
    emit_window_event(label, focused ? kFocus : kBlur, nullptr);
  };
  events.on_scale_changed = [this, label](double scale, platform::PhysicalSize inner) {
    emit_window_event(label, kScaleChange, Json{{"scaleFactor", scale}, {"size", to_json(inner)}});
  };
  events.on_theme_changed = [this, label](platform::Theme theme) {
    emit_window_event(label, kThemeChanged, theme_name(theme));
  };
  events.on_file_drop_hover = [this, label](const std::vector<std::string>& paths) {
    emit_window_event(label, kFileDropHover, paths);
  };
  events.on_file_drop = [this, label](const std::vector<std::string>& paths) { file_dropped(label, paths); };
  events.on_file_drop_cancelled = [this, label] { emit_window_event(label, kFileDropCancelled, nullptr); };
  return events;
}

// On the main thread fn has finished when this returns; from another thread it is only queued, so
// a caller can't assume the event has gone out yet.
void EventHub::on_ui(std::function<void()> fn) {
  if (platform_.on_main_thread()) {
    fn();
  } else {
    platform_.post_main(std::move(fn));
  }
}

void EventHub::send(platform::Window& window, std::string script) { sink_->eval(window.id(), std::move(script)); }

void EventHub::deliver(platform::Window& window, const std::string& event, const std::optional<std::string>& source,
                       const Json& payload) {
  send(window, scripts_.deliver(event, source, payload));
}

void EventHub::emit_to(const std::string& target, const std::string& event, const std::optional<std::string>& source,
                       const Json& payload) {
  // Everything is captured by value because the task may run after the caller's references have
  // died. The window is looked up inside the task, so one that closed in the meantime is skipped.
  on_ui([this, target, event, source, payload] {
    if (auto* window = platform_.window_by_label(target)) deliver(*window, event, source, payload);
  });
}

void EventHub::emit_all(const std::string& event, const std::optional<std::string>& source, const Json& payload) {
  on_ui([this, event, source, payload] {
    for (auto* window : platform_.windows()) deliver(*window, event, source, payload);
  });
}

bool EventHub::listen(platform::WindowId window_id, const std::optional<std::string>& label,
                      const std::string& event, ListenerId id, std::uint64_t handler) {
  auto* window = platform_.window_by_id(window_id);
  if (window == nullptr) return false;
  send(*window, scripts_.listen(event, label, id, handler));
  // The record is filed under the label of the window that subscribes, while `label` names the
  // window it listens to; the two can differ.
  records_.add(window->label(), label, event, id);
  return true;
}

// The owner's label comes from the caller because a window that is gone can no longer be asked for
// it.
void EventHub::unlisten(platform::WindowId window_id, const std::string& label_of_window, const std::string& event,
                        ListenerId id) {
  if (auto* window = platform_.window_by_id(window_id)) {
    send(*window, scripts_.unlisten(event, id));
  }
  records_.remove(label_of_window, event, id);
}

// A window gets one delivery however many ids it has recorded, since wants answers only yes or no.
void EventHub::emit_window_event(const std::string& source, const std::string& event, const Json& payload) {
  for (auto* window : platform_.windows()) {
    if (records_.wants(window->label(), source, event)) deliver(*window, event, source, payload);
  }
}

bool EventHub::close_requested(const std::string& label) {
  // Only a listener of the window's own handle takes over closing; a global one just watches.
  const bool keep_open = records_.has(label, label, event_names::kCloseRequested);
  // The answer was taken before this goes out, so a listener that unsubscribes in response doesn't
  // change it.
  emit_window_event(label, event_names::kCloseRequested, nullptr);
  return !keep_open;
}

void EventHub::destroyed(const std::string& label) {
  // The window may still be listed while it goes; it gets nothing more.
  std::vector<platform::Window*> remaining;
  for (auto* window : platform_.windows()) {
    if (window->label() != label) remaining.push_back(window);
  }
  for (auto* window : remaining) {
    if (records_.wants(window->label(), label, event_names::kDestroyed)) {
      deliver(*window, event_names::kDestroyed, label, nullptr);
    }
  }
  // Unlike the event above, the list update goes to every remaining window, with or without
  // listeners.
  const auto script = scripts_.remove_window(label);
  for (auto* window : remaining) send(*window, script);
  // This clears only what the destroyed window itself listened to; records other windows hold
  // under its label stay.
  records_.drop_window(label);
}

void EventHub::window_created(const std::string& label) {
  // One snapshot serves the list and both loops. The list goes out first, so the other windows
  // already know the new label when the notice arrives; the new window gets only the list.
  const auto windows = platform_.windows();
  std::vector<std::string> labels;
  labels.reserve(windows.size());
  for (auto* window : windows) labels.push_back(window->label());
  const auto script = scripts_.set_windows(labels);
  for (auto* window : windows) send(*window, script);
  const Json payload{{"label", label}};
  for (auto* window : windows) {
    if (window->label() != label) deliver(*window, event_names::kWindowCreated, std::nullopt, payload);
  }
}

void EventHub::file_dropped(const std::string& label, const std::vector<std::string>& paths) {
  std::vector<FileDropHook> hooks;
  {
    std::lock_guard lock(hooks_mutex_);
    // Copying lets the hooks run without the mutex held, so a hook may itself add one without
    // deadlock; the addition counts from the next drop.
    hooks = file_drop_hooks_;
  }
  for (const auto& hook : hooks) hook(paths);
  emit_window_event(label, event_names::kFileDrop, paths);
}

void EventHub::add_file_drop_hook(FileDropHook hook) {
  std::lock_guard lock(hooks_mutex_);
  file_drop_hooks_.push_back(std::move(hook));
}

}  // namespace wenk::bridge

