#include "modules/event/event_module.h"

#include <mutex>
#include <random>

#include "modules/event/event_commands.h"

namespace wenk::modules::event {
namespace {

constexpr const char* kWindowGoneText = "the window that listens was closed";

bridge::ListenerId draw_listener_id() {
  static std::mutex mutex;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return static_cast<bridge::ListenerId>(engine());
}

struct Deps {
  bridge::EventHub& hub;
  platform::Platform& platform;
};

bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, ListenCommand command) {
  return [deps, context, command = std::move(command)](bridge::Answer answer) {
    const auto id = draw_listener_id();
    deps.platform.post_main([deps, context, command, id, answer] {
      if (deps.hub.listen(context.window, command.window_label, command.event, id, command.handler)) {
        answer.ok(id);
      } else {
        answer.fail(kWindowGoneText);
      }
    });
  };
}

bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, UnlistenCommand command) {
  return [deps, context, command = std::move(command)](bridge::Answer answer) {
    deps.platform.post_main([deps, context, command, answer] {
      deps.hub.unlisten(context.window, context.label, command.event, command.event_id);
      answer.ok(nullptr);
    });
  };
}

bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, EmitCommand command) {
  return [deps, source = context.label, command = std::move(command)](bridge::Answer answer) {
    if (command.window_label) {
      deps.hub.emit_to(*command.window_label, command.event, source, command.payload);
    } else {
      deps.hub.emit_all(command.event, source, command.payload);
    }
    answer.ok(nullptr);
  };
}

}  // namespace

void register_event_module(bridge::Router& router, bridge::EventHub& hub, platform::Platform& platform) {
  const Deps deps{hub, platform};
  router.set_module("Event", [deps](const bridge::CallContext& context, const bridge::Json& message) {
    return std::visit([&](auto command) { return task_for(deps, context, std::move(command)); },
                      decode_event_command(message));
  });
}

}  // namespace wenk::modules::event
