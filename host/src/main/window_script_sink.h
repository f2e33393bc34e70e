// Scripts and answers for pages, in the order they are handed over, from any thread.
#pragma once

#include <memory>
#include <string>

#include "bridge/router.h"
#include "platform/platform.h"

namespace wenk {

// Everything a page gets from the host passes here: answers, event deliveries, callback calls.
// Work handed over on the user-interface thread with nothing waiting goes out at once (an answer
// costs no main-loop turn); otherwise it joins the platform's one queue to that thread, behind
// what was handed over before, so a window gets its answers in order. A window that is gone by
// then drops what was meant for it.
class WindowScriptSink final : public bridge::ScriptSink {
 public:
  // `platform` must outlive the sink.
  explicit WindowScriptSink(platform::Platform& platform) : platform_(platform) {}

  void eval(bridge::WindowId window, std::string script) override;
  // Through the message's reply where there is one (no script to compile; the channel script calls
  // the callback); where the reply is gone (the page was replaced), as the callback script.
  // The reply's text ("<id>:<json>", or "<id>;<member>;<base64>;<json>" for an answer with
  // bytes) is made on the calling thread, so that the user-interface thread only hands it over.
  void answer(bridge::WindowId window, std::uint64_t reply, std::uint64_t id, bridge::AnswerText value) override;
  void no_answer(bridge::WindowId window, std::uint64_t reply) override;

 private:
  struct Item {
    bridge::WindowId window = 0;
    std::string text;         // a script, or an answer's reply text
    std::uint64_t reply = 0;  // answers only
    std::uint64_t id = 0;     // answers only
    bool is_answer = false;
    std::size_t value_at = 0;  // answers: where the value's text starts
    bool has_bytes = false;    // answers: the value's text is the form with bytes
    BudgetHold hold;           // answers: given back once handed to the page
  };
  void hand_over(Item item);
  static void send(platform::Platform& platform, Item& item);

  platform::Platform& platform_;
};

}  // namespace wenk
