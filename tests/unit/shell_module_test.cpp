/*
 * Checks the shell module from the page's JSON message to the script sent back to its window. The
 * decoder tests turn messages into typed requests or exact error texts. The ShellModule fixture
 * registers the module on a router with a real child runner and an opener that only records, posts
 * messages to it and reads the scripts from LockedSink. Answers use one callback id for success
 * and another for failure, and child events use a third. Events may come from other threads, so a
 * test waits on the sink for the script it needs before it compares the list.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "bridge/answer_script.h"
#include "modules/shell/shell_message.h"
#include "modules/shell/shell_module.h"
#include "support/decode_error.h"
#include "support/module_call.h"

namespace wenk::modules::shell {
namespace {

using Json = nlohmann::json;

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_shell_message, message); }

TEST(ShellMessage, DecodeTexts) {
  // The execute rows below each change one field of this complete message, so the error text can
  // only come from that change. `with` and `without` work on copies and leave the base intact.
  const Json execute = {{"cmd", "execute"}, {"program", "sh"}, {"args", Json::array()}, {"onEventFn", 7},
                        {"options", Json::object()}};
  auto with = [&](const Json& base, const std::string& name, const Json& value) {
    Json copy = base;
    copy[name] = value;
    return copy;
  };
  auto without = [&](const Json& base, const std::string& name) {
    Json copy = base;
    copy.erase(name);
    return copy;
  };
  // `args` and `buffer` accept several shapes, so a bad value gets one text for the whole field
  // and no hint at the element: ["a", 1] fails on the number, [256] and [-1] on the byte range 0
  // to 255.
  const std::string untagged_args = "data did not match any variant of untagged enum ExecuteArgs";
  const std::string untagged_buffer = "data did not match any variant of untagged enum Buffer";
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {without(execute, "program"), "missing field `program`"},
      {without(execute, "args"), "missing field `args`"},
      {without(execute, "onEventFn"), "missing field `onEventFn`"},
      {without(execute, "options"), "missing field `options`"},
      {with(execute, "program", 5), "invalid type: integer `5`, expected a string"},
      {with(execute, "args", 5), untagged_args},
      {with(execute, "args", Json{"a", 1}), untagged_args},
      {with(execute, "args", Json::object()), untagged_args},
      {with(execute, "onEventFn", -1), "invalid value: integer `-1`, expected u32"},
      {with(execute, "onEventFn", 4294967296), "invalid value: integer `4294967296`, expected u32"},
      {with(execute, "options", nullptr), "invalid type: null, expected struct CommandOptions"},
      {with(execute, "options", Json{{"sidecar", "yes"}}), "invalid type: string \"yes\", expected a boolean"},
      {with(execute, "options", Json{{"env", {{"A", 1}}}}), "invalid type: integer `1`, expected a string"},
      {with(execute, "options", Json{{"cwd", 1}}), "invalid type: integer `1`, expected a string"},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}}, "missing field `buffer`"},
      {Json{{"cmd", "stdinWrite"}, {"buffer", "x"}}, "missing field `pid`"},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", 5}}, untagged_buffer},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", {256}}}, untagged_buffer},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", {-1}}}, untagged_buffer},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", nullptr}}, untagged_buffer},
      {Json{{"cmd", "killChild"}, {"pid", "1"}}, "invalid type: string \"1\", expected u32"},
      {Json{{"cmd", "killChild"}}, "missing field `pid`"},
      {Json{{"cmd", "open"}}, "missing field `path`"},
      {Json{{"cmd", "open"}, {"path", "https://a.b"}, {"with", "Edge"}}, "unknown program name: Edge"},
      {Json{{"cmd", "run"}}, "unknown variant `run`, expected one of `execute`, `stdinWrite`, `killChild`, `open`"},
      {Json{{"program", "sh"}}, "missing field `cmd`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

TEST(ShellMessage, DecodesFields) {
  // A bare string for `args` stays a string and is not turned into a list of one. 4294967295 is
  // the largest accepted callback id, one below the value refused in the table above, and the
  // unknown key `extra` is ignored.
  const auto execute = std::get<Execute>(decode_shell_message(
      Json{{"cmd", "execute"}, {"program", "sh"}, {"args", "-c"}, {"onEventFn", 4294967295u},
           {"options", {{"sidecar", true}, {"cwd", "/tmp"}, {"env", {{"A", "1"}}}, {"encoding", "gbk"}, {"extra", 1}}}}));
  EXPECT_EQ(execute.args, ExecuteArgs(std::string("-c")));
  EXPECT_EQ(execute.on_event_fn, 4294967295u);
  EXPECT_TRUE(execute.options.sidecar);
  EXPECT_EQ(execute.options.cwd, std::optional<std::string>("/tmp"));
  const std::map<std::string, std::string> env{{"A", "1"}};
  EXPECT_EQ(execute.options.env, env);
  EXPECT_EQ(execute.options.encoding, std::optional<std::string>("gbk"));

  // Null `args` becomes monostate, not an empty list, and absent options fall back to no side-car
  // and no environment.
  const auto bare = std::get<Execute>(decode_shell_message(
      Json{{"cmd", "execute"}, {"program", "sh"}, {"args", nullptr}, {"onEventFn", 1}, {"options", Json::object()}}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(bare.args));
  EXPECT_FALSE(bare.options.sidecar);
  EXPECT_FALSE(bare.options.env);

  EXPECT_EQ(std::get<StdinWrite>(decode_shell_message(Json{{"cmd", "stdinWrite"}, {"pid", 3}, {"buffer", "hé"}})).buffer,
            "hé");
  // The length 3 is needed because the first byte is NUL, which would end a plain C string.
  EXPECT_EQ(std::get<StdinWrite>(decode_shell_message(Json{{"cmd", "stdinWrite"}, {"pid", 3}, {"buffer", {0, 255, 10}}}))
                .buffer,
            std::string("\0\xFF\n", 3));
  const auto open = std::get<Open>(decode_shell_message(Json{{"cmd", "open"}, {"path", "x"}, {"with", "Google Chrome"}}));
  EXPECT_EQ(open.with, std::optional<std::string>("google-chrome"));
  EXPECT_FALSE(std::get<Open>(decode_shell_message(Json{{"cmd", "open"}, {"path", "x"}, {"with", nullptr}})).with);
}

// Scripts delivered to windows, from any thread.
class LockedSink : public bridge::ScriptSink {
 public:
  void eval(bridge::WindowId window, std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(window, std::move(script));
    cv_.notify_all();
  }
  // Waits (with a safety limit) until a script equal to `script` has arrived.
  bool wait_for(const std::string& script) {
    std::unique_lock lock(mutex_);
    // Scripts already received are searched as well, so a late wait returns at once. The whole
    // script has to match, and false means that 60 seconds passed without it.
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [w, s] : scripts_) {
        if (s == script) return true;
      }
      return false;
    });
  }
  std::vector<std::pair<bridge::WindowId, std::string>> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<bridge::WindowId, std::string>> scripts_;
};

constexpr std::uint64_t kOk = 1, kFailed = 2;
constexpr std::uint32_t kEvents = 99;
constexpr bridge::WindowId kWindow = 5;

// Expected scripts are built by the bridge's own functions, so these tests pin which callback is
// called with which value and not how a script is spelled.
std::string ok(const Json& value) { return bridge::answer_script(kOk, kFailed, true, value); }
std::string failed(const std::string& text) { return bridge::answer_script(kOk, kFailed, false, text); }
std::string event(const Json& value) { return bridge::callback_script(kEvents, value); }
// Both keys are always in the payload, with null for the one that does not apply. `signal` is
// fixed at null, so this fits children that exited by themselves.
Json terminated(std::optional<int> code) {
  return Json{{"event", "Terminated"}, {"payload", {{"code", code ? Json(*code) : Json(nullptr)}, {"signal", nullptr}}}};
}

class ShellModule : public ::testing::Test {
 protected:
  ShellModule() {
    // `sh` takes the literal "-c" and then one non-empty script, whereas `env` has no argument
    // rules and so takes any arguments. The empty second list means that no side-cars are
    // configured.
    auto scope = ShellScope::create(
        {
            ShellCommandSetting{"sh", "/bin/sh", false, std::vector<ShellArgSetting>{{true, "-c"}, {false, ".+"}}},
            ShellCommandSetting{"env", "/usr/bin/env", false, std::nullopt},
        },
        {}, R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    // The opener records its arguments instead of starting anything, writes "<default>" when no
    // program was named, and reads `open_result` at the time of the call, so a test can change the
    // outcome between calls.
    register_shell_module(router, ShellModuleDeps{sink, std::make_shared<const ShellScope>(std::move(*scope)), children,
                                                   [this](const std::string& path, const std::optional<std::string>& program) {
                                                     opened.emplace_back(path, program.value_or("<default>"));
                                                     return open_result;
                                                   }});
  }

  // One Shell module call from window 5, through the dispatcher.
  void call(const Json& message) { calls.post("Shell", message, kWindow, kOk, kFailed); }

  static Json execute(const std::string& program, const Json& args, const Json& options = Json::object()) {
    return Json{{"cmd", "execute"}, {"program", program}, {"args", args}, {"onEventFn", kEvents}, {"options", options}};
  }

  // Members are initialised in this order: `children` needs `watcher`, and `calls` needs `router`
  // and `sink`. All of them exist before the constructor body registers the module.
  bridge::Router router;
  std::shared_ptr<LockedSink> sink = std::make_shared<LockedSink>();
  ChildWatcher watcher;
  std::shared_ptr<Children> children = std::make_shared<Children>(watcher);
  std::vector<std::pair<std::string, std::string>> opened;
  Status open_result;
  testing_support::ModuleCalls calls{router, sink};
};

TEST_F(ShellModule, ExecuteAnswersTheIdThenStreamsEventsToTheCallback) {
  call(execute("sh", Json{"-c", "printf 'a\\r\\nb\\n'; echo e >&2; exit 4"}));
  // Terminated is the last event, so once it is here the list is complete: the id, "a\r", "b", "e"
  // and Terminated make 5.
  ASSERT_TRUE(sink->wait_for(event(terminated(4))));
  const auto scripts = sink->scripts();
  ASSERT_EQ(scripts.size(), 5u);
  for (const auto& [window, script] : scripts) EXPECT_EQ(window, kWindow);
  // The process id is not known in advance. The first 20 characters must agree with those of a
  // success answer, the number after the first "(" is read as the id, and the answer is then
  // rebuilt from it and compared in full.
  ASSERT_EQ(scripts[0].second.find(ok(0).substr(0, 20)), 0u) << scripts[0].second;
  const auto pid = std::stoul(scripts[0].second.substr(scripts[0].second.find("(") + 1));
  EXPECT_EQ(scripts[0].second, ok(pid));
  EXPECT_EQ(scripts[1].second, event(Json{{"event", "Stdout"}, {"payload", "a\r"}}));
  EXPECT_EQ(scripts[2].second, event(Json{{"event", "Stdout"}, {"payload", "b"}}));
  EXPECT_EQ(scripts[3].second, event(Json{{"event", "Stderr"}, {"payload", "e"}}));
}

TEST_F(ShellModule, EnvironmentIsEmptyUnlessGivenThenAddedToTheHosts) {
  call(execute("env", nullptr));
  ASSERT_TRUE(sink->wait_for(event(terminated(0))));
  EXPECT_EQ(sink->scripts().size(), 2u);  // the id and Terminated: no variable at all

  LockedSink* const log = sink.get();
  // The host and the page both set WENK_HOST_VARIABLE. The child must print "page", so given
  // values win over the host's, while PATH, which the page did not send, must come through
  // unchanged.
  setenv("WENK_HOST_VARIABLE", "host", 1);
  call(execute("env", nullptr, Json{{"env", {{"WENK_ADDED", "1"}, {"WENK_HOST_VARIABLE", "page"}}}}));
  unsetenv("WENK_HOST_VARIABLE");
  ASSERT_TRUE(log->wait_for(event(Json{{"event", "Stdout"}, {"payload", "WENK_ADDED=1"}})));
  ASSERT_TRUE(log->wait_for(event(Json{{"event", "Stdout"}, {"payload", "WENK_HOST_VARIABLE=page"}})));
  const char* path = getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_TRUE(log->wait_for(event(Json{{"event", "Stdout"}, {"payload", std::string("PATH=") + path}})));
}

TEST_F(ShellModule, RefusalsAndUnknownIds) {
  // The encoding and directory rows pass the scope and fail afterwards, so they show their own
  // reasons. Writing to or killing id 1, which no child here has, answers null as a success.
  const struct {
    Json message;
    std::string answer;
  } cases[] = {
      {execute("ls", Json::array()), failed("program not allowed on the configured shell scope: ls")},
      {execute("sh", Json{"-x", "id"}), failed("program not allowed on the configured shell scope: sh")},
      {execute("sh", Json{"-c", "id"}, Json{{"sidecar", true}}),
       failed("sidecar not configured under `quelm.conf.json > quelm > bundle > externalBin`: sh")},
      {execute("sh", Json{"-c", "id"}, Json{{"encoding", "latin-9x"}}), failed("unknown encoding latin-9x")},
      {execute("sh", Json{"-c", "id"}, Json{{"cwd", "/nonexistent/dir"}}),
       failed("No such file or directory (os error 2)")},
      {Json{{"cmd", "stdinWrite"}, {"pid", 1}, {"buffer", "x"}}, ok(nullptr)},
      {Json{{"cmd", "killChild"}, {"pid", 1}}, ok(nullptr)},
      {Json{{"cmd", "open"}, {"path", "/etc/passwd"}},
       failed("shell error: failed to open: Scoped command argument at position 0 was found, but failed regex "
              "validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")},
      {Json{{"cmd", "open"}, {"path", "https://a.b"}, {"with", "lynx"}}, failed("unknown program name: lynx")},
      {Json{{"cmd", "Shell"}},
       failed("The `Shell` module is not enabled. You must enable one of its APIs in the allowlist.")},
  };
  for (const auto& c : cases) {
    // Every answer here is given before call returns, so the count is compared without waiting;
    // exactly one script may be added per message.
    const auto before = sink->scripts().size();
    call(c.message);
    const auto scripts = sink->scripts();
    ASSERT_EQ(scripts.size(), before + 1) << c.message.dump();
    EXPECT_EQ(scripts.back().second, c.answer) << c.message.dump();
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(ShellModule, OpenHandsAllowedPathsToTheSystem) {
  call(Json{{"cmd", "open"}, {"path", "mailto:someone@example.com"}});
  call(Json{{"cmd", "open"}, {"path", "https://example.com/x"}, {"with", "Firefox"}});
  // The third call is allowed and reaches the opener, so it is recorded like the others; the
  // opener's error comes back behind the "shell error: failed to open: " prefix. "tel:123" matches
  // because `\w+` gives up the "3" to the trailing `.+`.
  open_result = fail("No such file or directory (os error 2)");
  call(Json{{"cmd", "open"}, {"path", "tel:123"}, {"with", "gio"}});
  const auto scripts = sink->scripts();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].second, ok(nullptr));
  EXPECT_EQ(scripts[1].second, ok(nullptr));
  EXPECT_EQ(scripts[2].second, failed("shell error: failed to open: No such file or directory (os error 2)"));
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{
                        {"mailto:someone@example.com", "<default>"}, {"https://example.com/x", "firefox"}, {"tel:123", "gio"}}));
}

TEST_F(ShellModule, StdinWriteAndKillReachTheChild) {
  call(execute("sh", Json{"-c", "read line; echo got:$line; exec sleep 1000"}));
  // The child prints nothing until it has read a line, so the id is the only script at this point
  // and can be parsed without waiting.
  const auto first = sink->scripts();
  ASSERT_EQ(first.size(), 1u);
  const auto pid = std::stoul(first[0].second.substr(first[0].second.find("(") + 1));
  ASSERT_EQ(first[0].second, ok(pid));
  call(Json{{"cmd", "stdinWrite"}, {"pid", pid}, {"buffer", Json{104, 105, 10}}});  // "hi\n" as bytes
  ASSERT_TRUE(sink->wait_for(event(Json{{"event", "Stdout"}, {"payload", "got:hi"}})));
  call(Json{{"cmd", "killChild"}, {"pid", pid}});
  // A signalled child has no exit code, so terminated() cannot build this payload. 9 is SIGKILL,
  // which reaches the sleep that replaced the shell through `exec`.
  const Json killed = {{"event", "Terminated"}, {"payload", {{"code", nullptr}, {"signal", 9}}}};
  ASSERT_TRUE(sink->wait_for(event(killed)));
  const auto scripts = sink->scripts();
  // id, write answered, line, kill answered, Terminated (the write's answer may come either side of the line).
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), std::pair(kWindow, ok(nullptr))), 2);
  EXPECT_EQ(scripts.size(), 5u);
}

TEST(ShellModuleSettings, ThisSystemRunsNothingAndOpensOnlyLinks) {
  bridge::Router router;
  auto sink = std::make_shared<LockedSink>();
  ChildWatcher watcher;
  // The program's own settings are used here in place of the fixture's scope, so a changed setting
  // that lets `sh` run or a file address open makes this test fail.
  const Settings& s = settings();
  register_shell_module(router, {s.scopes.shellCommands, s.externalBin, s.scopes.shellOpenPattern}, sink, watcher,
                        [](const std::string& path) -> Status {
                          ADD_FAILURE() << "opened " << path;
                          return {};
                        });
  ASSERT_TRUE(router.modules().count("Shell"));
  const bridge::CallContext caller{1, "main", "quelm://localhost/"};
  // Calls the registered handler directly, without the dispatcher: the caller and the message give
  // back a callable, which then receives the Answer.
  auto run = [&](const Json& message) {
    router.modules().at("Shell")(caller, message)(bridge::Answer(sink, 1, kOk, kFailed));
  };
  run(Json{{"cmd", "execute"}, {"program", "sh"}, {"args", {"-c", "id"}}, {"onEventFn", 1}, {"options", Json::object()}});
  run(Json{{"cmd", "open"}, {"path", "file:///etc/passwd"}});
  const auto scripts = sink->scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].second, failed("program not allowed on the configured shell scope: sh"));
  EXPECT_EQ(scripts[1].second,
            failed("shell error: failed to open: Scoped command argument at position 0 was found, but failed regex "
                   "validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+"));
}

}  // namespace
}  // namespace wenk::modules::shell
