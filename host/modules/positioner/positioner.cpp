/*
 * Moves a window to one of the numbered places on the monitor it is on, either when a page asks or
 * once at start-up. Both routes end in move_window, which reads the monitor and the window's outer
 * size and leaves the arithmetic to place_window. For a page, the number is first turned into a
 * Place and the caller's window id into a window.
 */
#include "modules/positioner/positioner.h"

#include <cstdint>

namespace wenk::modules::positioner {
namespace {

constexpr const char* kNoMonitorText = "the window is not on any monitor";
constexpr const char* kNoWindowText = "webview not found: invalid label or it was closed";

void run_move_window(platform::Platform& platform, const bridge::CallContext& context, const bridge::Args& args,
                     const bridge::Answer& answer) {
  const auto value = args.get<std::uint16_t>("position");
  const auto place = place_from_value(value);
  // Checked before the window is looked up, so position 9 throws the argument error even when the
  // calling window is already closed.
  if (!place) {
    throw bridge::ArgError("invalid args `position` for command `" + args.command() + "`: " + bad_place_text(value));
  }
  auto* window = platform.window_by_id(context.window);
  if (window == nullptr) {
    answer.fail(kNoWindowText);
    return;
  }
  if (auto moved = move_window(*window, *place); !moved) {
    answer.fail(moved.error().text);
    return;
  }
  answer.ok(nullptr);
}

}  // namespace

Status move_window(platform::Window& window, Place place) {
  const auto monitor = window.current_monitor();
  if (!monitor) return fail(kNoMonitorText);
  // Answered in the window module's form for what the window system refuses.
  if (auto moved = window.set_outer_position(place_window(*monitor, window.outer_size(), place)); !moved) {
    return fail("runtime error: " + moved.error().text);
  }
  return {};
}

void register_positioner(bridge::Router& router, platform::Platform& platform) {
  bridge::CommandTable commands;
  // The handler runs on the user-interface thread, as move_window requires, and holds the platform
  // by reference, so the platform must outlive the registered command.
  commands.emplace("move_window",
                   bridge::Command{bridge::RunsOn::ui_thread,
                                   [&platform](const bridge::CallContext& context, const bridge::Args& args,
                                               bridge::Answer answer) { run_move_window(platform, context, args, answer); }});
  router.add_plugin("positioner", std::move(commands));
}

void schedule_startup_move(platform::Platform& platform) {
  if (auto* window = platform.window_by_label("main")) {
    // Placed once framed: the frame's size decides where the window's edge lands.
    window->when_on_screen([window] { (void)move_window(*window, Place::RightCenter); });  // a failed move leaves it
  }
}

}  // namespace wenk::modules::positioner
