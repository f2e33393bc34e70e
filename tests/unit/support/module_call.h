// Module calls as a page makes them: posted as bridge messages from a local page through the real
// dispatcher, so that decoder failures are worded as pages get them. Worker tasks run inline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.h"
#include "recording.h"

namespace wenk::testing_support {

class ModuleCalls {
 public:
  // `router` must outlive this; answers go to `sink`.
  ModuleCalls(const bridge::Router& router, std::shared_ptr<bridge::ScriptSink> sink)
      : dispatcher_(router, runtime_, std::move(sink), {}) {}

  // Posts {module, message} from window `window` (label "main", a page of the app), with success
  // callback `ok` and failure callback `failed`.
  void post(const std::string& module, const nlohmann::json& message, bridge::WindowId window = 1,
            std::uint64_t ok = 1, std::uint64_t failed = 2) {
    const nlohmann::json text = {
        {"cmd", "quelm"}, {"__quelmModule", module}, {"message", message}, {"callback", ok}, {"error", failed}};
    dispatcher_.on_message(bridge::CallContext{window, "main", "quelm://localhost/index.html"}, text.dump());
  }

 private:
  InlineRuntime runtime_;
  bridge::Dispatcher dispatcher_;
};

// The answer scripts one module call produced (callback 1, error 2): the single script, or
// "<no answer>" / "<N answers>".
inline std::string module_answer(const bridge::Router& router, const std::string& module,
                                 const nlohmann::json& message) {
  auto sink = std::make_shared<RecordingSink>();
  ModuleCalls(router, sink).post(module, message);
  if (sink->scripts.size() == 1) return sink->scripts.front();
  return sink->scripts.empty() ? "<no answer>" : "<" + std::to_string(sink->scripts.size()) + " answers>";
}

}  // namespace wenk::testing_support
