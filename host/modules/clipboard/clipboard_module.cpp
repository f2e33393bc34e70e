/*
 * Turns each decoded clipboard message into a task for the user-interface thread, with one
 * task_for overload per message type chosen by std::visit. Decoding happens in the handler itself,
 * before a task is made. The tasks hold the platform by reference, so it has to outlive them too.
 */
#include "modules/clipboard/clipboard_module.h"

#include "modules/clipboard/clipboard_message.h"

namespace wenk::modules::clipboard {
namespace {

// The clipboard lives on the user-interface thread; reading it never waits there.
bridge::ModuleTask task_for(platform::Platform& platform, WriteText message) {
  return bridge::on_ui_thread([&platform, message = std::move(message)](bridge::Answer answer) {
    const Status written = platform.clipboard().write_text(message.text);
    if (written) {
      answer.ok(nullptr);
    } else {
      answer.fail(written.error().text);
    }
  });
}

bridge::ModuleTask task_for(platform::Platform& platform, ReadText) {
  return bridge::on_ui_thread([&platform](bridge::Answer answer) {
    // The callback takes its own copy of the answer, so it does not depend on this task's frame
    // still existing. A failed result is an error, while a successful one without text answers
    // null.
    platform.clipboard().read_text([answer](platform::Clipboard::TextResult text) {
      if (!text) return answer.fail(text.error().text);
      answer.ok(*text ? bridge::Json(**text) : bridge::Json(nullptr));
    });
  });
}

}  // namespace

void register_clipboard_module(bridge::Router& router, platform::Platform& platform) {
  router.set_module("Clipboard", [&platform](const bridge::CallContext&, const bridge::Json& message) {
    return std::visit([&](auto decoded) { return task_for(platform, std::move(decoded)); },
                      decode_clipboard_message(message));
  });
}

}  // namespace wenk::modules::clipboard
