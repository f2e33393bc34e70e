// Answer handles and typed argument extraction of the router's receivers.
#include "bridge/router.h"

#include <atomic>
#include <iostream>

#include "bridge/answer_script.h"
#include "common/json_decode.h"

namespace wenk::bridge {

void ScriptSink::answer(WindowId window, std::uint64_t, std::uint64_t id, std::string json) {
  eval(window, callback_script_for_expression(id, argument_expression(std::move(json))));
}

struct Answer::State {
  std::shared_ptr<ScriptSink> sink;
  WindowId window;
  std::uint64_t callback;
  std::uint64_t error;
  std::uint64_t reply;
  std::atomic<bool> done{false};

#ifndef NDEBUG
  // A page's promise that never settles is a bug to find early, unless the call said so.
  ~State() {
    if (!done.load()) std::cerr << "bridge: a call of window " << window << " ended without an answer" << std::endl;
  }
#endif

  void deliver(bool success, const Json& value) {
    if (done.exchange(true) || !sink) return;
    std::string failure;
    if (auto text = serialise(value, &failure)) return sink->answer(window, reply, success ? callback : error, std::move(*text));
    // What cannot be serialised becomes a failure with the serialiser's words.
    sink->answer(window, reply, error, Json(failure).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void deliver_text(std::string json_text) {
    if (done.exchange(true) || !sink) return;
    sink->answer(window, reply, callback, std::move(json_text));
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
void Answer::ok_json_text(std::string json_text) const { state_->deliver_text(std::move(json_text)); }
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
