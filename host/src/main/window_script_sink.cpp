#include "src/main/window_script_sink.h"

#include "bridge/answer_script.h"

namespace wenk {

void WindowScriptSink::eval(bridge::WindowId window, std::string script) {
  hand_over(Item{window, std::move(script)});
}

void WindowScriptSink::answer(bridge::WindowId window, std::uint64_t reply, std::uint64_t id, std::string json) {
  hand_over(Item{window, std::move(json), reply, id, true});
}

void WindowScriptSink::hand_over(Item item) {
  const bool ui_thread = platform_.on_main_thread();
  {
    std::lock_guard lock(mutex_);
    if (!ui_thread || draining_) {
      waiting_.push_back(std::move(item));
      if (draining_) return;
      draining_ = true;
      platform_.post_main([self = shared_from_this()] { self->drain(); });
      return;
    }
  }
  send(item);
}

void WindowScriptSink::drain() {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        draining_ = false;
        return;
      }
      item = std::move(waiting_.front());
      waiting_.pop_front();
    }
    send(item);
  }
}

void WindowScriptSink::send(Item& item) {
  platform::Window* target = platform_.window_by_id(item.window);
  if (target == nullptr) return;
  if (!item.is_answer) return target->evaluate_script(item.text);
  if (item.reply != 0 && target->reply(item.reply, std::to_string(item.id) + ":" + item.text)) return;
  target->evaluate_script(
      bridge::callback_script_for_expression(item.id, bridge::argument_expression(std::move(item.text))));
}

}  // namespace wenk
