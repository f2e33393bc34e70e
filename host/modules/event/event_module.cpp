/*
 * Answers messages to the "Event" module with tasks that run on the user-interface thread. The
 * registered handler decodes the message straight away, so a malformed one throws before there is
 * a task, and std::visit then picks the task_for overload for the command. The tasks share one
 * EventHub by reference.
 */
#include "modules/event/event_module.h"

#include "common/random.h"
#include "modules/event/event_commands.h"

namespace wenk::modules::event {
namespace {

constexpr const char* kWindowGoneText = "the window that listens was closed";

bridge::ListenerId draw_listener_id() { return random_u32(); }

struct Deps {
  bridge::EventHub& hub;
};

// Listener records and page registrations change on the user-interface thread, where windows
// live; so do deliveries, which the hub hands to the pages' script queue.
bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, ListenCommand command) {
  // Captured by value, because the task may run after the handler has returned and its arguments
  // are gone.
  return bridge::on_ui_thread([deps, context, command = std::move(command)](bridge::Answer answer) {
    const auto id = draw_listener_id();
    // The id is answered only once the hub has accepted the listener; the page sends it back as
    // `eventId` to unsubscribe.
    if (deps.hub.listen(context.window, command.window_label, command.event, id, command.handler)) {
      answer.ok(id);
    } else {
      answer.fail(kWindowGoneText);
    }
  });
}

bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, UnlistenCommand command) {
  return bridge::on_ui_thread([deps, context, command = std::move(command)](bridge::Answer answer) {
    deps.hub.unlisten(context.window, context.label, command.event, command.event_id);
    answer.ok(nullptr);
  });
}

bridge::ModuleTask task_for(Deps deps, const bridge::CallContext& context, EmitCommand command) {
  return bridge::on_ui_thread([deps, source = context.label, command = std::move(command)](bridge::Answer answer) {
    // With a label the event goes to that label alone, without one to all.
    if (command.window_label) {
      deps.hub.emit_to(*command.window_label, command.event, source, command.payload);
    } else {
      deps.hub.emit_all(command.event, source, command.payload);
    }
    answer.ok(nullptr);
  });
}

}  // namespace

void register_event_module(bridge::Router& router, bridge::EventHub& hub) {
  const Deps deps{hub};
  router.set_module("Event", [deps](const bridge::CallContext& context, const bridge::Json& message) {
    return std::visit([&](auto command) { return task_for(deps, context, std::move(command)); },
                      decode_event_command(message));
  });
}

}  // namespace wenk::modules::event
