// Answer handles and typed argument extraction of the router's receivers.
#include "bridge/router.h"

#include <atomic>
#include <mutex>
#include <iostream>

#include "bridge/answer_script.h"
#include "bridge/byte_text.h"
#include "common/text/json_decode.h"

namespace wenk::bridge {

// Room left before the text for the channel's "<callback id>;" (at most 21 characters), so that
// putting it in front moves the text within its own buffer instead of copying it.
constexpr std::size_t kIdRoom = 24;

AnswerText AnswerText::with_bytes(std::string_view bytes, std::string json, std::string_view member) {
  std::string text;
  text.reserve(kIdRoom + member.size() + base64_length(bytes.size()) + json.size() + 3);
  text += ';';
  text += member;
  text += ';';
  append_base64(text, bytes);
  text += ';';
  text += json;
  return AnswerText(std::move(text));
}

std::string AnswerText::plain_json() const {
  if (!has_bytes()) return text_;
  const std::string_view text = text_;
  const auto first = text.find(';', 1);
  const auto second = text.find(';', first + 1);
  const std::string_view member = text.substr(1, first - 1);
  const std::string_view json = text.substr(second + 1);
  const auto bytes = decode_base64(text.substr(first + 1, second - first - 1));
  std::string out;
  if (json.empty()) {
    append_byte_numbers(out, bytes.value_or(""));
    return out;
  }
  out = json.substr(0, json.size() - 1);  // the object without its "}"
  if (json != "{}") out += ',';
  out += Json(std::string(member)).dump();
  out += ':';
  append_byte_numbers(out, bytes.value_or(""));
  out += '}';
  return out;
}

void ScriptSink::answer(WindowId window, std::uint64_t, std::uint64_t id, AnswerText value) {
  eval(window, callback_script_for_expression(id, argument_expression(value.plain_json())));
}

struct Answer::State {
  std::shared_ptr<ScriptSink> sink;
  WindowId window;
  std::uint64_t callback;
  std::uint64_t error;
  std::uint64_t reply;
  std::atomic<bool> done{false};
  std::mutex hold_mutex;
  BudgetHold hold;  // given back with the answer, or when the call ends without one

#ifndef NDEBUG
  // A page's promise that never settles is a bug to find early, unless the call said so.
  ~State() {
    if (!done.load()) std::cerr << "bridge: a call of window " << window << " ended without an answer" << std::endl;
  }
#endif

  BudgetHold take_hold() {
    std::lock_guard lock(hold_mutex);
    return std::move(hold);
  }
  void send(std::uint64_t id, AnswerText text) {
    BudgetHold held = take_hold();
    if (text.hold.bytes() == 0) text.hold = std::move(held);
    sink->answer(window, reply, id, std::move(text));
    // When the text brought bytes of its own, the call's go back now that it is answered.
  }
  void deliver(bool success, const Json& value) {
    if (done.exchange(true) || !sink) return;
    std::string failure;
    if (auto text = serialise(value, &failure)) return send(success ? callback : error, AnswerText(std::move(*text)));
    // What cannot be serialised becomes a failure with the serialiser's words.
    send(error, AnswerText(Json(failure).dump(-1, ' ', false, Json::error_handler_t::replace)));
  }
  void deliver_text(AnswerText text) {
    if (done.exchange(true) || !sink) return;
    send(callback, std::move(text));
  }
};

Answer::Answer(std::shared_ptr<ScriptSink> sink, WindowId window, std::uint64_t callback, std::uint64_t error,
               std::uint64_t reply)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->window = window;
  state_->callback = callback;
  state_->error = error;
  state_->reply = reply;
}

void Answer::ok(const Json& value) const { state_->deliver(true, value); }
void Answer::ok_json_text(AnswerText json_text) const { state_->deliver_text(std::move(json_text)); }
void Answer::keep(BudgetHold hold) const {
  std::lock_guard lock(state_->hold_mutex);
  // Answered already: the bytes go back at once (when `hold` goes out of scope).
  if (!state_->done.load()) std::swap(state_->hold, hold);
}
void Answer::fail(const Json& value) const { state_->deliver(false, value); }
bool Answer::answered() const { return state_->done.load(); }
void Answer::forgo() const { state_->done.store(true); }

namespace {

template <class T>
T get_arg(const std::string& command, const Json& payload, std::string_view name) {
  auto failure = [&](const std::string& reason) {
    return ArgError("invalid args `" + std::string(name) + "` for command `" + command + "`: " + reason);
  };
  if (name.empty()) throw failure("command " + command + " has an argument with no name with a non-optional value");
  auto missing = [&] { return failure("command " + command + " missing required key " + std::string(name)); };
  if (!payload.is_object()) throw missing();
  const auto it = payload.find(name);
  if (it == payload.end()) throw missing();
  try {
    return decode::as<T>(*it);
  } catch (const DecodeError& e) {
    throw failure(e.what());
  }
}

}  // namespace

template <class T>
T Args::get(std::string_view name) const {
  return get_arg<T>(command_, payload_, name);
}

template std::string Args::get<std::string>(std::string_view) const;
template bool Args::get<bool>(std::string_view) const;
template double Args::get<double>(std::string_view) const;
template std::int64_t Args::get<std::int64_t>(std::string_view) const;
template std::uint64_t Args::get<std::uint64_t>(std::string_view) const;
template std::uint16_t Args::get<std::uint16_t>(std::string_view) const;
template std::uint32_t Args::get<std::uint32_t>(std::string_view) const;
template Json Args::get<Json>(std::string_view) const;

}  // namespace wenk::bridge
