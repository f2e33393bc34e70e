/*
 * Turns a page's Shell message into one of four actions: start a child program, write to its
 * stdin, kill it, or open a path. The handler decodes the message first and then hands the work to
 * bridge::on_worker, where std::visit picks the run function for the message's type. Starting and
 * opening must pass the ShellScope before anything runs. Started children live in the shared
 * Children, which later writes and kills address by pid. Results return through the Answer, while
 * child output travels separately as events to the page's callback.
 */
#include "modules/shell/shell_module.h"

#include <iostream>

#include "bridge/answer_script.h"
#include "common/text/text_decode.h"
#include "modules/shell/shell_message.h"

namespace wenk::modules::shell {
namespace {

using Json = nlohmann::json;

// Held by shared_ptr in the registered handler and in the work it hands out, so the dependencies
// stay alive while a command is still running.
struct Shared {
  ShellModuleDeps deps;
};

void run_execute(const Shared& shared, const bridge::CallContext& caller, const Execute& execute,
                 const bridge::Answer& answer) {
  auto prepared = shared.deps.scope->prepare_execute(execute.program, execute.args, execute.options.sidecar);
  if (!prepared) return answer.fail(prepared.error().text);

  SpawnSpec spec;
  // The page names a scope entry, not a file: the program started is the one the scope built from
  // its settings.
  spec.program = prepared->program;
  spec.args = std::move(prepared->args);
  spec.cwd = execute.options.cwd;
  // Variables given join the host's environment; none given means an empty one.
  spec.env = execute.options.env ? environment_with(*execute.options.env) : std::map<std::string, std::string>{};

  std::optional<std::string> encoding;
  // The label is resolved before the start, so an unknown one fails the call with no child
  // running. Without a label, start receives an empty optional.
  if (const auto& label = execute.options.encoding) {
    const auto name = encoding_for_label(*label);
    if (!name) return answer.fail("unknown encoding " + *label);
    encoding = std::string(*name);
  }

  // The sink pointer, window and callback id are copied into the closure because events can arrive
  // after this function has returned.
  auto events = [scripts = shared.deps.scripts, window = caller.window, callback = execute.on_event_fn](
                    const ChildEvent& event) { bridge::call_callback(*scripts, window, callback, event_json(event)); };
  // The id is answered before the child's first event can be sent.
  auto started = shared.deps.children->start(spec, std::move(encoding), std::move(events),
                                            [&answer](std::uint32_t id) { answer.ok(id); });
  if (!started) answer.fail(started.error().text);
}

// The answer is captured by value so that it stays usable if the write's result comes after this
// function returns.
void run_stdin_write(const Shared& shared, const StdinWrite& write, const bridge::Answer& answer) {
  const bool known = shared.deps.children->write(write.pid, write.buffer, [answer](const Status& status) {
    if (status) {
      answer.ok(nullptr);
    } else {
      answer.fail(status.error().text);
    }
  });
  // An unknown pid is answered with null, just like a successful write, so the page sees no error
  // for it.
  if (!known) answer.ok(nullptr);
}

void run_kill(const Shared& shared, const KillChild& kill, const bridge::Answer& answer) {
  if (auto killed = shared.deps.children->kill(kill.pid); !killed) return answer.fail(killed.error().text);
  answer.ok(nullptr);
}

void run_open(const Shared& shared, const Open& open, const bridge::Answer& answer) {
  if (auto allowed = shared.deps.scope->check_open(open.path); !allowed) return answer.fail(allowed.error().text);
  // The opener's text lacks the kOpenFailed prefix, so it is added here; the text from check_open
  // already starts with it.
  if (auto opened = shared.deps.open(open.path, open.with); !opened) {
    return answer.fail(std::string(kOpenFailed) + opened.error().text);
  }
  answer.ok(nullptr);
}

}  // namespace

Json event_json(const ChildEvent& event) {
  switch (event.kind) {
    case ChildEvent::Kind::Stdout:
      return Json{{"event", "Stdout"}, {"payload", event.text}};
    case ChildEvent::Kind::Stderr:
      return Json{{"event", "Stderr"}, {"payload", event.text}};
    case ChildEvent::Kind::Error:
      return Json{{"event", "Error"}, {"payload", event.text}};
    case ChildEvent::Kind::Terminated:
      // The end carries no text and is built below: exit code 0 without a signal gives {code: 0,
      // signal: null}.
      break;
  }
  return Json{{"event", "Terminated"},
              {"payload",
               {{"code", event.code ? Json(*event.code) : Json(nullptr)},
                {"signal", event.signal ? Json(*event.signal) : Json(nullptr)}}}};
}

void register_shell_module(bridge::Router& router, ShellModuleDeps deps) {
  auto shared = std::make_shared<const Shared>(Shared{std::move(deps)});
  router.set_module("Shell", [shared](const bridge::CallContext& caller, const Json& json) {
    // Decoding happens before the worker is involved, so a DecodeError leaves from the handler
    // itself. The shared_ptr lets copies of the work share one message.
    auto message = std::make_shared<const ShellMessage>(decode_shell_message(json));
    return bridge::on_worker([shared, caller, message](bridge::Answer answer) {
      std::visit(
          [&](const auto& command) {
            using T = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<T, Execute>) run_execute(*shared, caller, command, answer);
            if constexpr (std::is_same_v<T, StdinWrite>) run_stdin_write(*shared, command, answer);
            if constexpr (std::is_same_v<T, KillChild>) run_kill(*shared, command, answer);
            if constexpr (std::is_same_v<T, Open>) run_open(*shared, command, answer);
          },
          *message);
    });
  });
}

void register_shell_module(bridge::Router& router, const ShellScopeSettings& scope_settings,
                           std::shared_ptr<bridge::ScriptSink> scripts, ChildWatcher& watcher,
                           DefaultOpener open_default) {
  auto scope = ShellScope::create(scope_settings.commands, scope_settings.sidecars, scope_settings.open_pattern);
  if (!scope) {
    std::cerr << "shell scope: " << scope.error().text << std::endl;
    return;
  }
  // The opener keeps the watcher by reference, so the watcher must outlive the registered handler.
  register_shell_module(router, ShellModuleDeps{std::move(scripts), std::make_shared<const ShellScope>(std::move(*scope)),
                                                std::make_shared<Children>(watcher),
                                                system_opener(watcher, std::move(open_default))});
}

}  // namespace wenk::modules::shell
