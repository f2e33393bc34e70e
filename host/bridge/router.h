// What the bridge routes calls to. Host commands, plugins and modules register here at
// start-up; the bridge never includes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/byte_budget.h"
#include "common/text/decode_error.h"

namespace wenk::bridge {

using Json = nlohmann::json;
using WindowId = std::uint64_t;

// The calling window as the dispatcher sees it when the message arrives.
struct CallContext {
  WindowId window = 0;
  std::string label;
  std::string url;  // the window's current top-level URL
  std::uint64_t reply = 0;  // the message's own reply, 0 for none
};

// An answer's value as text, ready to travel: compact JSON, or a value that holds one array of
// bytes carried beside its JSON in base64 (a third of the text of numbers, and no JSON value per
// byte anywhere in the host); the page's channel turns them back into an array of numbers. The
// form with bytes is ";" + member + ";" + base64 + ";" + the JSON of the rest, and a JSON text
// never starts with ";", so both travel as plain strings (as answers given as JSON text do).
class AnswerText {
 public:
  AnswerText(std::string text) : text_(std::move(text)) {}  // NOLINT: texts convert
  AnswerText(const char* text) : text_(text) {}              // NOLINT
  // `bytes` as the whole value (empty `json`), or as member `member` of the object `json`
  // (compact JSON text of an object without that member).
  static AnswerText with_bytes(std::string_view bytes, std::string json = {}, std::string_view member = {});

  bool has_bytes() const { return !text_.empty() && text_.front() == ';'; }
  const std::string& text() const { return text_; }
  std::string take_text() && { return std::move(text_); }
  // The whole value as JSON text, the bytes written as numbers.
  std::string plain_json() const;

  // Budget bytes the answer holds until it has been handed to the page.
  BudgetHold hold;

 private:
  std::string text_;
};

// Delivers scripts into windows. Safe to call from any thread: implementations hop to the
// user-interface thread themselves. A window that is gone swallows the script.
class ScriptSink {
 public:
  virtual ~ScriptSink() = default;
  virtual void eval(WindowId window, std::string script) = 0;
  // The answer `value` for callback `id`, through the message's reply where the sink has one;
  // by default, and where the reply is gone, as the callback script.
  virtual void answer(WindowId window, std::uint64_t reply, std::uint64_t id, AnswerText value);
  // The message of `reply` gets no answer (a page-load signal, an unreadable message), for
  // messages the dispatcher took before it could tell.
  virtual void no_answer(WindowId, std::uint64_t) {}
};

// The one answer of a call. Copies share state: the first ok/fail wins, later ones are ignored.
class Answer {
 public:
  Answer(std::shared_ptr<ScriptSink> sink, WindowId window, std::uint64_t callback, std::uint64_t error,
         std::uint64_t reply = 0);
  void ok(const Json& value) const;
  // Succeeds with a value given as its JSON text (valid, compact JSON), for large answers
  // written without building a JSON tree.
  void ok_json_text(AnswerText json_text) const;
  // Holds budget bytes until the answer has been handed to the page (or the call ends without
  // one).
  void keep(BudgetHold hold) const;
  void fail(const Json& value) const;
  void fail(const std::string& text) const { fail(Json(text)); }
  void fail(const char* text) const { fail(Json(text)); }
  bool answered() const;
  // For a call whose page never gets an answer on purpose (it ends the program): later ok/fail
  // calls are ignored, and debug builds do not warn about the missing answer.
  void forgo() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Thrown by Args accessors; what() is the whole page-facing text
// ("invalid args `name` for command `greet`: missing required key name").
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Named arguments of a host or plugin command, taken from the payload object.
class Args {
 public:
  Args(std::string command, const Json& payload) : command_(std::move(command)), payload_(payload) {}
  const std::string& command() const { return command_; }
  const Json& payload() const { return payload_; }
  // Typed extraction with the converter texts; supported T: std::string, bool, double,
  // std::int64_t, std::uint64_t, std::uint16_t, std::uint32_t, Json.
  template <class T>
  T get(std::string_view name) const;

 private:
  std::string command_;
  const Json& payload_;
};

// Where a command or module task runs once the call is admitted. The user-interface thread is
// for quick calls into what lives there (windows, dialogs, the clipboard, key grabs); anything
// that may block (files, processes, name lookups) runs on a worker.
enum class RunsOn { ui_thread, worker };

// A host or plugin command. run() takes its arguments first (an ArgError thrown from run() is
// answered as a failure) and then either answers at once or hands slow work on and answers later.
struct Command {
  RunsOn runs_on;
  std::function<void(const CallContext&, const Args&, Answer)> run;
};
using CommandTable = std::map<std::string, Command, std::less<>>;

// Thrown by module decoders; what() is the decoder's text ("missing field `path`", ...).
using DecodeError = decode::DecodeError;

// The work of one decoded module call and where it runs.
class ModuleTask {
 public:
  using Work = std::function<void(Answer)>;
  ModuleTask() = default;
  ModuleTask(RunsOn runs_on, Work work) : runs_on_(runs_on), work_(std::move(work)) {}
  RunsOn runs_on() const { return runs_on_; }
  void operator()(Answer answer) const { work_(std::move(answer)); }
  explicit operator bool() const { return static_cast<bool>(work_); }

 private:
  RunsOn runs_on_ = RunsOn::worker;
  Work work_;
};
inline ModuleTask on_ui_thread(ModuleTask::Work work) { return {RunsOn::ui_thread, std::move(work)}; }
inline ModuleTask on_worker(ModuleTask::Work work) { return {RunsOn::worker, std::move(work)}; }

// A module decodes the `message` record of a module call on the user-interface thread (throwing
// DecodeError) and returns the task, which the dispatcher runs where the task says.
using ModuleDecoder = std::function<ModuleTask(const CallContext&, const Json& message)>;

using PageLoadHook = std::function<void(const CallContext&, const std::string& url)>;

// Whether a module's decoder takes the packed byte array at `where` (a pointer into the module
// call's `message` record) as it is; see bridge/message.h.
using PackedBytesRule = std::function<bool(const Json& message, const Json::json_pointer& where)>;

class Router {
 public:
  void set_commands(CommandTable commands) { commands_ = std::move(commands); }
  void add_plugin(std::string name, CommandTable commands, PageLoadHook hook = {}) {
    plugins_[std::move(name)] = Plugin{std::move(commands), std::move(hook)};
  }
  // name must be one of the module names the bridge knows.
  void set_module(std::string name, ModuleDecoder decoder) { modules_[std::move(name)] = std::move(decoder); }
  // The module's decoder reads byte arrays where `rule` says from packed binary values too
  // (decode::byte_string); every other packed array reaches it as an array of numbers.
  void keep_packed_bytes(std::string module, PackedBytesRule rule) { packed_rules_[std::move(module)] = std::move(rule); }

  struct Plugin {
    CommandTable commands;
    PageLoadHook page_load;
  };
  const CommandTable& commands() const { return commands_; }
  const std::map<std::string, Plugin, std::less<>>& plugins() const { return plugins_; }
  const std::map<std::string, ModuleDecoder, std::less<>>& modules() const { return modules_; }
  const PackedBytesRule* packed_bytes_rule(std::string_view module) const {
    const auto it = packed_rules_.find(module);
    return it == packed_rules_.end() ? nullptr : &it->second;
  }

 private:
  CommandTable commands_;
  std::map<std::string, Plugin, std::less<>> plugins_;
  std::map<std::string, ModuleDecoder, std::less<>> modules_;
  std::map<std::string, PackedBytesRule, std::less<>> packed_rules_;
};

}  // namespace wenk::bridge
