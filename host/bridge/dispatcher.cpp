#include "bridge/dispatcher.h"

#include <algorithm>
#include <iostream>

#include "bridge/access.h"
#include "bridge/module_call.h"
#include "common/exception_text.h"
#include "common/text/json_decode.h"

namespace wenk::bridge {
namespace {

constexpr std::string_view kInitialized = "__initialized";
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kNotAllowed = "Not allowed by the scope";

std::string console_error_script(const std::string& text) {
  return "console.error(" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

// Runs a host or plugin command, turning whatever it throws into the call's failure. An
// argument the page got wrong is its own business; anything else is logged as well.
void run_command(const Command& command, const CallContext& call, const std::string& name, const Json& payload,
                 const Answer& answer) {
  try {
    if (!command.run) throw std::runtime_error("command " + name + " not found");
    command.run(call, Args(name, payload), answer);
  } catch (const ArgError& e) {
    answer.fail(e.what());
  } catch (...) {
    const std::string text = current_exception_text();
    std::cerr << "bridge: command " << name << " failed: " << text << std::endl;
    answer.fail(text);
  }
}

void run_task(const ModuleTask& task, const std::string& module, const Answer& answer) {
  try {
    task(answer);
  } catch (...) {
    const std::string text = current_exception_text();
    std::cerr << "bridge: a call of module " << module << " failed: " << text << std::endl;
    answer.fail(text);
  }
}

}  // namespace

PluginTarget plugin_target(std::string_view cmd) {
  std::string rest;
  rest.reserve(cmd.size());
  for (std::size_t i = 0; i < cmd.size();) {
    if (cmd.substr(i).starts_with(kPluginPrefix)) {
      i += kPluginPrefix.size();
    } else {
      rest += cmd[i++];
    }
  }
  PluginTarget target;
  const auto bar = rest.find('|');
  target.plugin = rest.substr(0, bar);
  if (bar != std::string::npos) {
    const auto next = rest.find('|', bar + 1);
    target.command = rest.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
  }
  return target;
}

Dispatcher::Dispatcher(const Router& router, Executor& workers, std::shared_ptr<ScriptSink> sink,
                       DispatcherOptions options)
    : router_(router), workers_(workers), sink_(std::move(sink)), options_(std::move(options)),
      base_(parse_url(options_.app_base_url)) {}

Dispatcher::Parsed Dispatcher::parse(std::string_view text) noexcept {
  Parsed parsed;
  try {
    parsed.message = parse_message(text);
  } catch (const MessageError& e) {
    parsed.error = "JSON error: " + std::string(e.what());
    parsed.ids = readable_call_ids(text);
  } catch (...) {
    parsed.error = "JSON error: " + current_exception_text();
  }
  return parsed;
}

bool Dispatcher::on_message(const CallContext& call, std::string text) noexcept {
  try {
    if (text == kMouseMove || text == kLeftMouseDown) {
      if (mouse_hook_) mouse_hook_(call.window, text == kLeftMouseDown);
      return false;
    }
    const auto queue = waiting_.find(call.window);
    const bool long_text = text.size() > kParseHereMax && options_.post_main;
    if (queue == waiting_.end() && !long_text) return handle(call, parse(text), {});
    // Behind a message that is still being read, or long itself: it waits its turn.
    auto waiting = std::make_shared<Waiting>(Waiting{call, std::nullopt, {}});
    waiting_[call.window].push_back(waiting);
    if (long_text) {
      parse_elsewhere(waiting, std::move(text));
    } else {
      waiting->parsed = parse(text);
    }
    return true;
  } catch (...) {
    std::cerr << "bridge: dropped a message: " << current_exception_text() << std::endl;
  }
  // Nothing a page sends may take the host down; the message is dropped.
  return false;
}

// The text's bytes are taken from the budget first (it may have to wait for answers in flight to
// go out), then a worker reads it and hands the result back to the user-interface thread.
void Dispatcher::parse_elsewhere(const std::shared_ptr<Waiting>& waiting, std::string text) {
  auto shared_text = std::make_shared<std::string>(std::move(text));
  const std::size_t bytes = shared_text->size();
  auto read = [waiting, shared_text, bytes, post_main = options_.post_main, self = std::weak_ptr(self_)] {
    waiting->hold = BudgetHold(ByteBudget::shared(), bytes);
    Parsed parsed = parse(*shared_text);
    shared_text->clear();
    shared_text->shrink_to_fit();
    post_main([waiting, self, parsed = std::make_shared<Parsed>(std::move(parsed))]() mutable {
      waiting->parsed = std::move(*parsed);
      if (auto dispatcher = self.lock()) (*dispatcher)->drain(waiting->call.window);
    });
  };
  // Admitted already (the window's later messages wait for it): the parse is queued whatever
  // the bound. How many wait is bounded by the budget each of them takes first.
  Executor& workers = workers_;
  ByteBudget::shared().acquire(bytes, [&workers, read = std::move(read)]() mutable { workers.post(std::move(read)); });
}

void Dispatcher::drain(WindowId window) {
  for (;;) {
    const auto queue = waiting_.find(window);
    if (queue == waiting_.end()) return;
    if (queue->second.empty()) {
      waiting_.erase(queue);
      return;
    }
    if (!queue->second.front()->parsed) return;
    const std::shared_ptr<Waiting> next = std::move(queue->second.front());
    queue->second.pop_front();
    try {
      if (!handle(next->call, std::move(*next->parsed), std::move(next->hold))) sink_->no_answer(window, next->call.reply);
    } catch (...) {
      std::cerr << "bridge: dropped a message: " << current_exception_text() << std::endl;
      sink_->no_answer(window, next->call.reply);
    }
  }
}

bool Dispatcher::handle(const CallContext& call, Parsed parsed, BudgetHold hold) {
  if (!parsed.message) {
    sink_->eval(call.window, console_error_script(parsed.error));
    // Where the ids can still be read, the call is rejected too: its promise would never settle.
    if (!parsed.ids) return false;
    Answer(sink_, call.window, parsed.ids->callback, parsed.ids->error, call.reply).fail(parsed.error);
    return true;
  }
  return dispatch(call, *parsed.message, std::move(hold));
}

bool Dispatcher::is_local(const std::optional<Url>& page) const {
  return page && base_ && same_origin(*page, *base_);
}

const Dispatcher::PageVerdict& Dispatcher::verdict_for(const CallContext& call) {
  if (last_verdict_ && last_verdict_->label == call.label && last_verdict_->url == call.url) return *last_verdict_;
  PageVerdict verdict{call.label, call.url, parse_url(call.url), false, {}};
  verdict.local = is_local(verdict.page);
  if (!verdict.local) verdict.access = lookup_access(options_.access, call.label, verdict.page ? &*verdict.page : nullptr);
  last_verdict_ = std::move(verdict);
  return *last_verdict_;
}

bool Dispatcher::dispatch(const CallContext& call, Message& message, BudgetHold hold) {
  const PageVerdict& verdict = verdict_for(call);
  const std::optional<Url>& page = verdict.page;
  const bool local = verdict.local;
  const AccessLookup& access = verdict.access;

  if (message.cmd == kInitialized) {
    run_page_load_hooks(call, message.payload);
    return false;
  }
  const Answer answer(sink_, call.window, message.callback, message.error, call.reply);
  // A long message's bytes stay in flight until its call is answered (a write, until written).
  if (hold.bytes() > 0) answer.keep(std::move(hold));
  route(call, message, local, access, page, answer);
  return true;
}

void Dispatcher::route(const CallContext& call, Message& message, bool local, const AccessLookup& access,
                       const std::optional<Url>& page, const Answer& answer) const {
  if (!local && !access.entry) return answer.fail(refusal_text(access, call.label, page ? page->text : call.url));
  if (message.module) {
    if (!local && !access.entry->api) return answer.fail(std::string(kNotAllowed));
    return run_module(call, message, answer);
  }
  if (message.cmd.starts_with(kPluginPrefix)) {
    if (!local) {
      const auto& allowed = access.entry->plugins;
      if (std::find(allowed.begin(), allowed.end(), plugin_target(message.cmd).plugin) == allowed.end())
        return answer.fail(std::string(kNotAllowed));
    }
    return run_plugin(call, message, answer);
  }
  run_app_command(call, message, answer);
}

void Dispatcher::run_page_load_hooks(const CallContext& call, const Json& payload) const {
  std::string url;
  try {
    url = decode::ObjectReader(payload, "struct PageLoadPayload").required<std::string>("url");
  } catch (const DecodeError& e) {
    // It gets no answer either way; the hooks do not run for it.
    std::cerr << "bridge: a page-load signal of window " << call.window << " did not decode: " << e.what()
              << std::endl;
    return;
  }
  auto run = [&](const PageLoadHook& hook) {
    try {
      if (hook) hook(call, url);
    } catch (...) {
      // One failing hook must not keep the others from running.
      std::cerr << "bridge: a page-load hook failed: " << current_exception_text() << std::endl;
    }
  };
  for (const auto& [name, plugin] : router_.plugins()) run(plugin.page_load);
}

void Dispatcher::run_module(const CallContext& call, Message& message, const Answer& answer) const {
  const std::string& module = *message.module;
  // Packed byte arrays stay packed only where the module reads them so.
  const PackedBytesRule* rule = router_.packed_bytes_rule(module);
  unpack_bytes(message, [&](const Json::json_pointer& where) {
    constexpr std::string_view kInMessage = "/message/";
    const std::string text = where.to_string();
    if (!rule || !text.starts_with(kInMessage)) return false;
    return (*rule)(message.payload.at("message"), Json::json_pointer(text.substr(kInMessage.size() - 1)));
  });
  if (message.payload.is_object()) message.payload["module"] = module;
  ModuleTask task;
  try {
    task = decode_module_call(router_, call, message.payload);
  } catch (const DecodeError& e) {
    return answer.fail(module_failure_text(module, e));
  } catch (...) {
    return answer.fail(current_exception_text());
  }
  if (!task) return answer.fail("module " + module + " has no task for this command");
  if (task.runs_on() == RunsOn::ui_thread) return run_task(task, module, answer);
  // A full queue answers the call now: never dropped, and the user-interface thread never waits.
  auto queued = workers_.try_post([task = std::move(task), module, answer] { run_task(task, module, answer); });
  if (!queued) answer.fail(queued.error().text);
}

void Dispatcher::run_row(const Command& command, const CallContext& call, std::string name, Message& message,
                         const Answer& answer) const {
  unpack_bytes(message);  // commands read plain JSON
  if (command.runs_on == RunsOn::ui_thread) return run_command(command, call, name, message.payload, answer);
  // The router outlives the workers, so the row itself can be borrowed; the call's data is moved.
  auto queued = workers_.try_post([&command, call, name = std::move(name), payload = std::move(message.payload), answer] {
    run_command(command, call, name, payload, answer);
  });
  if (!queued) answer.fail(queued.error().text);
}

void Dispatcher::run_plugin(const CallContext& call, Message& message, const Answer& answer) const {
  const PluginTarget target = plugin_target(message.cmd);
  const auto& plugins = router_.plugins();
  const auto plugin = plugins.find(target.plugin);
  if (plugin == plugins.end()) return answer.fail("plugin " + target.plugin + " not found");
  const auto command = plugin->second.commands.find(target.command);
  if (command == plugin->second.commands.end()) return answer.fail("command " + target.command + " not found");
  run_row(command->second, call, target.command, message, answer);
}

void Dispatcher::run_app_command(const CallContext& call, Message& message, const Answer& answer) const {
  const auto& commands = router_.commands();
  const auto command = commands.find(message.cmd);
  if (command == commands.end()) return answer.fail("command " + message.cmd + " not found");
  run_row(command->second, call, message.cmd, message, answer);
}

}  // namespace wenk::bridge
