#include "src/main/window_script_sink.h"

#include "bridge/answer_script.h"

namespace wenk {

void WindowScriptSink::eval(bridge::WindowId window, std::string script) {
  Item item;
  item.window = window;
  item.text = std::move(script);
  hand_over(std::move(item));
}

void WindowScriptSink::answer(bridge::WindowId window, std::uint64_t reply, std::uint64_t id, bridge::AnswerText value) {
  // "<id>:<json>", or "<id>;…" for the form with bytes, whose text starts with the ";".
  const std::string prefix = std::to_string(id) + (value.has_bytes() ? "" : ":");
  Item item{window, {}, reply, id, true, prefix.size(), value.has_bytes(), std::move(value.hold)};
  item.text = std::move(value).take_text();
  item.text.insert(0, prefix);  // in place where the text left room for it
  hand_over(std::move(item));
}

void WindowScriptSink::no_answer(bridge::WindowId window, std::uint64_t reply) {
  if (reply == 0) return;
  // An empty reply settles the message's promise without an answer.
  hand_over(Item{window, {}, reply, 0, true, 0, false, {}});
}

// The item travels to the user-interface thread whole: its text is moved along, never copied.
void WindowScriptSink::hand_over(Item item) {
  auto moved = std::make_shared<Item>(std::move(item));
  platform_.run_main([&platform = platform_, moved] { send(platform, *moved); });
}

void WindowScriptSink::send(platform::Platform& platform, Item& item) {
  platform::Window* target = platform.window_by_id(item.window);
  if (target == nullptr) return;
  if (!item.is_answer) return target->evaluate_script(item.text);
  if (item.reply != 0 && target->reply(item.reply, std::move(item.text))) return;
  if (item.text.empty()) return;  // no answer, and its message is gone anyway
  // The message's document is gone: the callback is called by script, as answers are without
  // a reply.
  const std::string_view value = std::string_view(item.text).substr(item.value_at);
  target->evaluate_script(bridge::callback_script_for_expression(
      item.id, item.has_bytes ? bridge::bytes_argument_expression(value)
                              : bridge::argument_expression(std::string(value))));
}

}  // namespace wenk
