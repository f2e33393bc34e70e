#include "modules/global_shortcut/shortcut_module.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/answer_script.h"
#include "modules/global_shortcut/accelerator.h"
#include "modules/global_shortcut/shortcut_message.h"
#include "modules/global_shortcut/typing_keys.h"

namespace wenk::modules::global_shortcut {
namespace {

using Json = nlohmann::json;
using platform::KeyCombination;

// The registered table. Changed only on the user-interface thread, where presses arrive too;
// the lock keeps it whole for any other reader and is never held across a platform call or a
// call into a page.
class Registry : public std::enable_shared_from_this<Registry> {
 public:
  Registry(platform::Hotkeys& hotkeys, std::shared_ptr<bridge::ScriptSink> scripts)
      : hotkeys_(hotkeys), scripts_(std::move(scripts)) {}

  // `done` gets the outcome on the user-interface thread, once the system has answered. A text
  // unregistered before that is released as soon as it is held.
  void add(const std::string& text, bridge::WindowId window, std::uint32_t handler, platform::Hotkeys::Done done) {
    auto parsed = parse_accelerator(text);
    if (!parsed) return done(fail(parsed.error()));
    const KeyCombination keys = *parsed;
    if (auto allowed = check_global_use(keys, text); !allowed) return done(allowed);
    auto pressed = [weak = weak_from_this(), text] {
      if (auto self = weak.lock()) self->pressed(text);
    };
    const std::uint64_t ticket = next_ticket_++;
    waiting_[ticket] = Waiting{text, false};
    hotkeys_.grab(keys, std::move(pressed),
                  [weak = weak_from_this(), ticket, text, entry = Entry{keys, window, handler},
                   done = std::move(done)](Status grabbed) {
                    if (auto self = weak.lock()) self->settle(ticket, text, entry, grabbed);
                    done(std::move(grabbed));
                  });
  }

  // Only the exact text; anything else is not ours to release.
  void remove(const std::string& text) {
    for (auto& [ticket, waiting] : waiting_) {
      if (waiting.text == text) waiting.dropped = true;
    }
    std::optional<KeyCombination> keys;
    {
      std::lock_guard lock(lock_);
      auto found = table_.find(text);
      if (found == table_.end()) return;
      keys = found->second.keys;
      table_.erase(found);
    }
    hotkeys_.release(*keys);
  }

  void clear() {
    for (auto& [ticket, waiting] : waiting_) waiting.dropped = true;
    std::map<std::string, Entry> all;
    {
      std::lock_guard lock(lock_);
      all.swap(table_);
    }
    for (const auto& [text, entry] : all) hotkeys_.release(entry.keys);
  }

  // Asked by combination: any text naming the same keys counts.
  Result<bool> holds(const std::string& text) const {
    auto keys = parse_accelerator(text);
    if (!keys) return fail(keys.error());
    std::lock_guard lock(lock_);
    for (const auto& [registered, entry] : table_) {
      if (entry.keys == *keys) return true;
    }
    return false;
  }

 private:
  struct Entry {
    KeyCombination keys;
    bridge::WindowId window = 0;
    std::uint32_t handler = 0;
  };

  // Registrations the system has not answered yet, by ticket; `dropped` once unregistered.
  struct Waiting {
    std::string text;
    bool dropped = false;
  };

  void settle(std::uint64_t ticket, const std::string& text, const Entry& entry, const Status& grabbed) {
    const auto found = waiting_.find(ticket);
    const bool dropped = found != waiting_.end() && found->second.dropped;
    if (found != waiting_.end()) waiting_.erase(found);
    if (!grabbed) return;
    if (dropped) return hotkeys_.release(entry.keys);
    std::lock_guard lock(lock_);
    table_[text] = entry;
  }

  // A window that is gone swallows the call, so presses for it are lost.
  void pressed(const std::string& text) {
    Entry entry;
    {
      std::lock_guard lock(lock_);
      auto found = table_.find(text);
      if (found == table_.end()) return;
      entry = found->second;
    }
    bridge::call_callback(*scripts_, entry.window, entry.handler, Json(text));
  }

  platform::Hotkeys& hotkeys_;
  std::shared_ptr<bridge::ScriptSink> scripts_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> table_;
  std::map<std::uint64_t, Waiting> waiting_;  // user-interface thread only
  std::uint64_t next_ticket_ = 0;
};

struct Shared {
  platform::Platform& platform;
  std::shared_ptr<Registry> registry;
};

void answer_status(const Status& status, const bridge::Answer& answer) {
  if (status) {
    answer.ok(nullptr);
  } else {
    answer.fail(status.error().text);
  }
}

// Grabs belong to the window system's connection, which lives on the user-interface thread,
// where every task of this module runs.
template <class Work>
bridge::ModuleTask on_main(std::shared_ptr<const Shared> shared, Work work) {
  return bridge::on_ui_thread([shared, work = std::move(work)](bridge::Answer answer) { work(*shared->registry, answer); });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext& caller, Register m) {
  return on_main(shared, [m = std::move(m), window = caller.window](Registry& registry, const bridge::Answer& answer) {
    registry.add(m.shortcut, window, m.handler, [answer](const Status& added) { answer_status(added, answer); });
  });
}

// In order, each once the one before is held; the first failure stops and is the answer,
// earlier shortcuts stay registered.
void add_from(std::shared_ptr<Registry> registry, std::shared_ptr<const RegisterAll> all, std::size_t next,
              bridge::WindowId window, bridge::Answer answer) {
  if (next == all->shortcuts.size()) return answer.ok(nullptr);
  Registry& self = *registry;
  self.add(all->shortcuts[next], window, all->handler,
           [registry = std::move(registry), all, next, window, answer](const Status& added) mutable {
             if (!added) return answer_status(added, answer);
             add_from(std::move(registry), std::move(all), next + 1, window, std::move(answer));
           });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext& caller, RegisterAll m) {
  auto all = std::make_shared<const RegisterAll>(std::move(m));
  return bridge::on_ui_thread([shared, all, window = caller.window](bridge::Answer answer) {
    add_from(shared->registry, all, 0, window, std::move(answer));
  });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext&, Unregister m) {
  return on_main(shared, [m = std::move(m)](Registry& registry, const bridge::Answer& answer) {
    registry.remove(m.shortcut);
    answer.ok(nullptr);
  });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext&, UnregisterAll) {
  return on_main(shared, [](Registry& registry, const bridge::Answer& answer) {
    registry.clear();
    answer.ok(nullptr);
  });
}

bridge::ModuleTask task_for(std::shared_ptr<const Shared> shared, const bridge::CallContext&, IsRegistered m) {
  return on_main(shared, [m = std::move(m)](Registry& registry, const bridge::Answer& answer) {
    auto held = registry.holds(m.shortcut);
    if (!held) return answer.fail(held.error().text);
    answer.ok(*held);
  });
}

}  // namespace

void register_global_shortcut_module(bridge::Router& router, ShortcutModuleDeps deps) {
  auto shared = std::make_shared<const Shared>(
      Shared{deps.platform, std::make_shared<Registry>(deps.platform.hotkeys(), std::move(deps.scripts))});
  router.set_module("GlobalShortcut", [shared](const bridge::CallContext& caller, const Json& message) {
    return std::visit([&](auto decoded) { return task_for(shared, caller, std::move(decoded)); },
                      decode_shortcut_message(message));
  });
}

}  // namespace wenk::modules::global_shortcut
