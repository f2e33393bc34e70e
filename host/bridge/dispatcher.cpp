#include "bridge/dispatcher.h"

#include <algorithm>
#include <iostream>

#include "bridge/access.h"
#include "bridge/module_call.h"
#include "common/exception_text.h"
#include "common/json_decode.h"

namespace wenk::bridge {
namespace {

constexpr std::string_view kInitialized = "__initialized";
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kNotAllowed = "Not allowed by the scope";

std::string console_error_script(const std::string& text) {
  return "console.error(" + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
}

// Runs a host or plugin command, turning whatever it throws into the call's failure.
void run_command(const Command& command, const CallContext& call, const std::string& name, const Json& payload,
                 const Answer& answer) {
  try {
    if (!command.run) throw std::runtime_error("command " + name + " not found");
    command.run(call, Args(name, payload), answer);
  } catch (...) {
    answer.fail(current_exception_text());
  }
}

void run_task(const ModuleTask& task, const Answer& answer) {
  try {
    task(answer);
  } catch (...) {
    answer.fail(current_exception_text());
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

Dispatcher::Dispatcher(const Router& router, Runtime& runtime, std::shared_ptr<ScriptSink> sink,
                       DispatcherOptions options)
    : router_(router), runtime_(runtime), sink_(std::move(sink)), options_(std::move(options)),
      base_(parse_url(options_.app_base_url)) {}

bool Dispatcher::on_message(const CallContext& call, std::string_view text) noexcept {
  try {
    if (text == kMouseMove || text == kLeftMouseDown) {
      if (mouse_hook_) mouse_hook_(call.window, text == kLeftMouseDown);
      return false;
    }
    Message message;
    try {
      message = parse_message(text);
    } catch (const MessageError& e) {
      const std::string text_of_error = "JSON error: " + std::string(e.what());
      sink_->eval(call.window, console_error_script(text_of_error));
      // Where the ids can still be read, the call is rejected too: its promise would never settle.
      const auto ids = readable_call_ids(text);
      if (!ids) return false;
      Answer(sink_, call.window, ids->callback, ids->error, call.reply).fail(text_of_error);
      return true;
    }
    return dispatch(call, message);
  } catch (...) {
    std::cerr << "bridge: dropped a message: " << current_exception_text() << std::endl;
  }
  // Nothing a page sends may take the host down; the message is dropped.
  return false;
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

bool Dispatcher::dispatch(const CallContext& call, Message& message) {
  const PageVerdict& verdict = verdict_for(call);
  const std::optional<Url>& page = verdict.page;
  const bool local = verdict.local;
  const AccessLookup& access = verdict.access;

  if (message.cmd == kInitialized) {
    run_page_load_hooks(call, message.payload);
    return false;
  }
  const Answer answer(sink_, call.window, message.callback, message.error, call.reply);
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
  } catch (const DecodeError&) {
    return;  // a page-load signal that does not decode is dropped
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
  if (message.payload.is_object()) message.payload["module"] = module;
  ModuleTask task;
  try {
    task = decode_module_call(router_, call, message.payload);
  } catch (const DecodeError& e) {
    return answer.fail(module_failure_text(module, e.what()));
  } catch (...) {
    return answer.fail(current_exception_text());
  }
  if (!task) return answer.fail("module " + module + " has no task for this command");
  if (task.runs_on() == RunsOn::ui_thread) return run_task(task, answer);
  runtime_.spawn([task = std::move(task), answer] { run_task(task, answer); });
}

void Dispatcher::run_row(const Command& command, const CallContext& call, std::string name, Message& message,
                         const Answer& answer) const {
  if (command.runs_on == RunsOn::ui_thread) return run_command(command, call, name, message.payload, answer);
  // The router outlives the workers, so the row itself can be borrowed; the call's data is moved.
  runtime_.spawn([&command, call, name = std::move(name), payload = std::move(message.payload), answer] {
    run_command(command, call, name, payload, answer);
  });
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
