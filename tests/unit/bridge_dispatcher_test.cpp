/*
 * Drives a dispatcher with raw page messages and checks the scripts it sends back. The fixture
 * fills a router with commands, plugins and modules, then hands it to the dispatcher along with a
 * runtime that counts worker jobs and a sink that records scripts per window. A message goes in
 * through on_message, passes the access check, reaches a command or module, and comes out as a
 * script calling the page function named by the callback or error id. Handlers note their runs in
 * seen_, so tests can also tell what did not run. The last test covers the splitting of plugin
 * command names alone.
 */
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "bridge/dispatcher.h"
#include "bridge/doc_links.h"
#include "common/text/json_decode.h"
#include "support/recording.h"

namespace wenk::bridge {
namespace {

using testing_support::InlineRuntime;
using testing_support::RecordingSink;

// One settled call: the id is whichever of the callback and error ids the script invoked, so it
// tells success from failure.
struct Delivered {
  std::uint64_t id;
  Json value;
};

// Reads the callback id and value back out of an answer script.
std::optional<Delivered> delivered(const std::string& script) {
  // The value is matched with [\s\S] because a dot stops at line breaks. The match is greedy, so a
  // value that itself contains "):console.warn(" is still taken whole.
  static const std::regex form(R"re(^\{const f=window\["_(\d+)"\];typeof f==="function"\?void f\(([\s\S]*)\):console\.warn\([\s\S]*$)re");
  std::smatch m;
  // Scripts of another form, such as the console.error ones, end here.
  if (!std::regex_match(script, m, form)) return std::nullopt;
  return Delivered{std::stoull(m[1]), Json::parse(m[2].str())};
}

// The three callers differ in how access treats them: the app's own page needs no entry, the
// second page's host has one in the fixture's options, and the third page's host has none.
const CallContext kLocal{1, "main", "quelm://localhost/index.html"};
const CallContext kRemote{2, "main", "https://app.wenk-one.example/page"};
const CallContext kStranger{3, "main", "https://stranger.example/"};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    CommandTable commands;
    const auto greet = [](const CallContext&, const Args& args, Answer answer) {
      answer.ok("Hello, " + args.get<std::string>("name") + "!");
    };
    commands["greet"] = {RunsOn::ui_thread, greet};
    commands["greet_on_worker"] = {RunsOn::worker, greet};
    // One handler throws a std::exception and the other an int, because only the first has a text
    // to answer with.
    commands["throws"] = {RunsOn::ui_thread, [](const CallContext&, const Args&, Answer) { throw std::runtime_error("boom"); }};
    commands["throws_other"] = {RunsOn::worker, [](const CallContext&, const Args&, Answer) { throw 42; }};
    router_.set_commands(std::move(commands));

    CommandTable positioner;
    // The position is read while the note is being built, so a bad argument throws before anything
    // is added to seen_.
    positioner["move_window"] = {RunsOn::ui_thread, [this](const CallContext& call, const Args& args, Answer answer) {
                                   seen_.push_back("move_window:" + call.label + ":" +
                                                   std::to_string(args.get<std::uint64_t>("position")));
                                   answer.ok(nullptr);
                                 }};
    router_.add_plugin("positioner", std::move(positioner),
                       [this](const CallContext& call, const std::string& url) {
                         seen_.push_back("plugin-hook:" + call.label + ":" + url);
                       });
    // Runs first (plugins go by name) and must not keep the others from running.
    router_.add_plugin("broken", {}, [](const CallContext&, const std::string&) { throw std::runtime_error("hook"); });

    // A module call has two steps: this function decodes the message, then the task it returns
    // produces the answer. A throw can come from either step, and "panic" exists to throw in the
    // second.
    router_.set_module("Fs", [this](const CallContext& call, const Json& message) -> ModuleTask {
      seen_.push_back("fs-decode:" + message.dump());
      decode::ObjectReader r(message, "struct ReadFile", "cmd");
      const std::string_view variants[] = {"readTextFile", "exists", "panic"};
      // The tag is read before the path, so an unknown cmd is reported as such even when path is
      // missing too. The error text lists the variants in the order given here.
      const std::string cmd = decode::read_tag(message, "cmd", variants, "enum FsApi");
      if (cmd == "panic") return on_ui_thread([](Answer) { throw std::runtime_error("task failed"); });
      const std::string path = r.required<std::string>("path");
      if (cmd == "exists") return on_ui_thread([path](Answer answer) { answer.ok("here: " + path); });
      // The path is captured by copy because the task runs after this function has returned and
      // its locals are gone.
      return on_worker([path, window = call.window](Answer answer) { answer.ok("text of " + path); });
    });
    // These two decoders fail with exceptions other than a decode error: one from the JSON library
    // and one plain runtime_error. Both texts are expected to reach the page unchanged.
    router_.set_module("Os", [](const CallContext&, const Json&) -> ModuleTask { throw Json::type_error::create(302, "bad", nullptr); });
    router_.set_module("Path", [](const CallContext&, const Json&) -> ModuleTask { throw std::runtime_error("path decoder broke"); });

    DispatcherOptions options;
    // The first host may make module calls but lists no plugin; the second lists positioner but
    // may not make module calls. Between them they show that the two permissions are separate.
    options.access = {{std::nullopt, "app.wenk-one.example", {"main", "quelm"}, {}, true},
                      {std::nullopt, "tools.example", {"main"}, {"positioner"}, false}};
    dispatcher_ = std::make_unique<Dispatcher>(router_, runtime_, sink_, options);
  }

  // Sends a message and returns the one answer it produced.
  Delivered call(const CallContext& ctx, const std::string& text) {
    // Cleared first so that the count below covers this call alone. The answer must be there when
    // on_message returns, which also holds for worker rows because the test runtime runs them
    // inline.
    sink_->clear();
    dispatcher_->on_message(ctx, text);
    // The fatal ASSERT form needs a function returning void, so this one uses EXPECT and returns
    // id 0 on failure, which matches neither id used by the helpers below.
    EXPECT_EQ(sink_->scripts.size(), 1u) << text;
    if (sink_->scripts.empty()) return {0, nullptr};
    EXPECT_EQ(sink_->windows[0], ctx.window);
    auto d = delivered(sink_->scripts[0]);
    EXPECT_TRUE(d) << sink_->scripts[0];
    return d.value_or(Delivered{0, nullptr});
  }
  // The body is raw JSON members without the outer braces. With callback 1 and error 2 fixed, an
  // answer to id 2 means the call was rejected.
  Json failure(const CallContext& ctx, const std::string& body) {
    const auto d = call(ctx, R"({"callback":1,"error":2,)" + body + "}");
    EXPECT_EQ(d.id, 2u) << body;
    return d.value;
  }
  Json success(const CallContext& ctx, const std::string& body) {
    const auto d = call(ctx, R"({"callback":1,"error":2,)" + body + "}");
    EXPECT_EQ(d.id, 1u) << body;
    return d.value;
  }
  // Both module and message are spliced in as JSON text, so a module name has to arrive with its
  // own quotes.
  std::string module_failure(const CallContext& ctx, const std::string& module, const std::string& message) {
    return failure(ctx, R"("cmd":"quelm","__quelmModule":)" + module + R"(,"message":)" + message).get<std::string>();
  }

  // Members are destroyed in reverse order, so the dispatcher goes before the sink, the runtime
  // and the router it was built with.
  Router router_;
  InlineRuntime runtime_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::unique_ptr<Dispatcher> dispatcher_;
  std::vector<std::string> seen_;
};

TEST_F(DispatcherTest, MalformedMessagesOnlyLogAConsoleError) {
  dispatcher_->on_message(kLocal, R"({"cmd":"greet","callback":"1","error":2,"name":"a"})");
  dispatcher_->on_message(kLocal, R"({"cmd":"greet","callback":-1,"error":2})");
  dispatcher_->on_message(kLocal, "{\"a\":" + std::string(5000, '['));
  ASSERT_EQ(sink_->scripts.size(), 3u);
  // The column is that of the value's last character: the string "1" fills columns 27 to 29, and
  // in the next case -1 fills 27 and 28.
  EXPECT_EQ(sink_->scripts[0],
            R"(console.error("JSON error: invalid type: string \"1\", expected u64 at line 1 column 29"))");
  EXPECT_EQ(sink_->scripts[1],
            R"(console.error("JSON error: invalid value: integer `-1`, expected u64 at line 1 column 28"))");
  EXPECT_TRUE(sink_->scripts[2].starts_with(R"(console.error("JSON error: recursion limit exceeded at line 1)"));
  EXPECT_TRUE(seen_.empty());
}

// A call whose ids can still be read is rejected with the same text, so its promise settles.
TEST_F(DispatcherTest, UnparsableCallsWithReadableIdsAreRejectedToo) {
  dispatcher_->on_message(kLocal, R"({"cmd":"greet","name":"a\ud800b","callback":7,"error":8})");
  // The console line comes first and the rejection second. In the malformed cases above, the ids
  // cannot be read and only the console line is sent.
  ASSERT_EQ(sink_->scripts.size(), 2u);
  const std::string console = sink_->scripts[0];
  ASSERT_TRUE(console.starts_with(R"(console.error("JSON error: )")) << console;
  const auto rejection = delivered(sink_->scripts[1]);
  ASSERT_TRUE(rejection);
  EXPECT_EQ(rejection->id, 8u);
  // "console.error(" is 14 characters long, so dropping those and the closing parenthesis leaves
  // the quoted text, which parses as a JSON string.
  EXPECT_EQ(Json::parse(console.substr(14, console.size() - 15)), rejection->value);
  EXPECT_TRUE(seen_.empty()) << "the command itself never runs";
}

TEST_F(DispatcherTest, MouseStringsGoToTheHookOnly) {
  dispatcher_->on_message(kLocal, "__WEBVIEW_MOUSE_MOVE__");  // no hook yet: nothing happens
  std::vector<std::pair<WindowId, bool>> hooked;
  dispatcher_->set_mouse_hook([&](WindowId w, bool down) { hooked.emplace_back(w, down); });
  // Neither page is a local one and the second has no access entry, yet both reach the hook: these
  // strings are handled without the access check and get no answer.
  dispatcher_->on_message(kRemote, "__WEBVIEW_LEFT_MOUSE_DOWN__");
  dispatcher_->on_message(kStranger, "__WEBVIEW_MOUSE_MOVE__");
  EXPECT_EQ(hooked, (std::vector<std::pair<WindowId, bool>>{{2, true}, {3, false}}));
  EXPECT_TRUE(sink_->scripts.empty());
}

TEST_F(DispatcherTest, AppCommands) {
  // Members the command does not ask for, such as extra, are ignored.
  EXPECT_EQ(success(kLocal, R"("cmd":"greet","name":"a'b\"c","extra":1)"), "Hello, a'b\"c!");
  EXPECT_EQ(failure(kLocal, R"("cmd":"nope")"), "command nope not found");
  EXPECT_EQ(failure(kLocal, R"("cmd":"Greet","name":"a")"), "command Greet not found");
  EXPECT_EQ(failure(kLocal, R"("cmd":"greet")"),
            "invalid args `name` for command `greet`: command greet missing required key name");
  // The key and the command name come from the argument lookup, which wraps the decoder's own
  // text.
  EXPECT_EQ(failure(kLocal, R"("cmd":"greet","name":1)"),
            "invalid args `name` for command `greet`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(failure(kLocal, R"("cmd":"throws")"), "boom");
  EXPECT_EQ(failure(kLocal, R"("cmd":"throws_other")"), "unknown error");
}

TEST_F(DispatcherTest, PageLoadSignalReachesHooksFromAnyPage) {
  for (const auto* ctx : {&kLocal, &kStranger}) {
    sink_->clear();
    seen_.clear();
    dispatcher_->on_message(*ctx, R"({"cmd":"__initialized","callback":1,"error":2,"url":"https://x/"})");
    // The URL handed to the hook is the one in the message, not the one in the call context. The
    // throwing hook of "broken" leaves the positioner's hook unaffected.
    EXPECT_EQ(seen_, (std::vector<std::string>{"plugin-hook:main:https://x/"}));
    EXPECT_TRUE(sink_->scripts.empty());
  }
  seen_.clear();
  // A url that is not a string, or is absent, drops the signal: no hook runs, and the ids in the
  // message get no rejection.
  dispatcher_->on_message(kLocal, R"({"cmd":"__initialized","callback":1,"error":2,"url":5})");
  dispatcher_->on_message(kLocal, R"({"cmd":"__initialized","callback":1,"error":2})");
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(sink_->scripts.empty());
}

TEST_F(DispatcherTest, RemotePagesAreGatedByAccessEntries) {
  const std::string pointers = ". See " + std::string(kRemoteAccessDocs) + " and " + std::string(kRuntimeAccessDocs);
  // The text names the part that matched no entry. Here "main" is a listed window, so only the URL
  // is named; the next two cases name the window alone, then both.
  EXPECT_EQ(failure(kStranger, R"("cmd":"greet","name":"a")"),
            "Scope not defined for URL `https://stranger.example/`" + pointers);
  // The host is compared without regard to case, so APP.wenk-one.example matches its entry and
  // just the window is at fault.
  EXPECT_EQ(failure({4, "other", "https://APP.wenk-one.example"}, R"("cmd":"greet","name":"a")"),
            "Scope not defined for window `other`" + pointers);
  EXPECT_EQ(failure({4, "other", "https://a.example/p?q"}, R"("cmd":"greet","name":"a")"),
            "Scope not defined for window `other` and URL `https://a.example/p?q`" + pointers);
  // Same host but another port or scheme is not the app.
  EXPECT_EQ(failure({5, "main", "quelm://localhost:1/"}, R"("cmd":"greet","name":"a")"),
            "Scope not defined for URL `quelm://localhost:1/`" + pointers);

  EXPECT_EQ(success(kRemote, R"("cmd":"greet","name":"r")"), "Hello, r!");
  EXPECT_EQ(success(kRemote, R"("cmd":"quelm","__quelmModule":"Fs","message":{"cmd":"readTextFile","path":"/a"})"),
            "text of /a");
  // The page has passed the entry check by now, so a refusal of the particular plugin or module
  // gets this shorter text instead.
  EXPECT_EQ(failure(kRemote, R"("cmd":"plugin:positioner|move_window","position":1)"), "Not allowed by the scope");

  const CallContext tools{6, "main", "https://tools.example/"};
  EXPECT_EQ(failure(tools, R"("cmd":"quelm","__quelmModule":"Fs","message":{"cmd":"readTextFile","path":"/a"})"),
            "Not allowed by the scope");
  EXPECT_EQ(success(tools, R"("cmd":"plugin:positioner|move_window","position":4)"), nullptr);
  // No plugin called "other" is registered either, but the scope is checked first, so the page is
  // not told that the plugin is unknown.
  EXPECT_EQ(failure(tools, R"("cmd":"plugin:other|x")"), "Not allowed by the scope");
}

TEST_F(DispatcherTest, ModuleCalls) {
  const std::string not_enabled = "` module is not enabled. You must enable one of its APIs in the allowlist.";
  const std::string allowlist = "'window' not in the allowlist (" + std::string(kAllowlistDocs) + ")";
  // Each row is a module, a message and the expected text. An unknown variant equal to the
  // module's own name reads as a module that is not enabled, so Fs with cmd "Fs" gets that text
  // while cmd "nope" gets the list of variants. Shell and Window were not set by the fixture and
  // still answer with texts of their own.
  const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
      {{R"("Cli")", R"({"cmd":"x"})"}, "The `Cli" + not_enabled},
      {{R"("fs")", R"({"cmd":"readTextFile"})"}, "The `fs" + not_enabled},
      {{R"("Fs")", R"({"cmd":"Fs"})"}, "The `Fs" + not_enabled},
      {{R"("Fs")", R"({"cmd":"nope"})"}, "unknown variant `nope`, expected one of `readTextFile`, `exists`, `panic`"},
      {{R"("Fs")", R"({"cmd":"readTextFile"})"}, "missing field `path`"},
      {{R"("Fs")", R"({"cmd":"readTextFile","path":1})"}, "invalid type: integer `1`, expected a string"},
      {{R"("Shell")", R"({"cmd":"open"})"}, "unknown variant `open`, there are no variants"},
      {{R"("Shell")", R"({})"}, "missing field `cmd`"},
      {{R"("Shell")", R"("text")"}, R"(invalid type: string "text", expected internally tagged enum ShellApi)"},
      {{R"("Window")", R"({"cmd":"nope"})"}, allowlist},
      {{R"("Os")", R"({"cmd":"platform"})"}, "[json.exception.type_error.302] bad"},
      {{R"("Path")", R"({"cmd":"join"})"}, "path decoder broke"},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(module_failure(kLocal, input.first, input.second), text) << input.first << input.second;
  EXPECT_EQ(failure(kLocal, R"("cmd":"quelm","__quelmModule":"Fs")"), "missing field `message`");
  // Each call above fails while being looked up or decoded, so no worker job is ever started.
  EXPECT_EQ(runtime_.spawned, 0);
}

TEST_F(DispatcherTest, ModuleTasksRunWhereTheySay) {
  seen_.clear();
  // The module member of the payload is always the envelope's module name.
  EXPECT_EQ(success(kLocal, R"("cmd":"ignored","__quelmModule":"Fs","module":"Os","message":{"cmd":"readTextFile","path":"p"})"),
            "text of p");
  EXPECT_EQ(seen_, std::vector<std::string>{R"(fs-decode:{"cmd":"readTextFile","path":"p"})"});
  EXPECT_EQ(runtime_.spawned, 1);
  EXPECT_EQ(success(kLocal, R"("cmd":"quelm","__quelmModule":"Fs","message":{"cmd":"exists","path":"q"})"), "here: q");
  EXPECT_EQ(failure(kLocal, R"("cmd":"quelm","__quelmModule":"Fs","message":{"cmd":"panic"})"), "task failed");
  // Still 1 after three calls: "exists" and "panic" return tasks for the user-interface thread,
  // and a throw there becomes a rejection.
  EXPECT_EQ(runtime_.spawned, 1);
}

// A worker row gets the call's payload to itself: the message it came in is gone by then.
TEST_F(DispatcherTest, CommandRowsRunWhereTheySay) {
  EXPECT_EQ(success(kLocal, R"("cmd":"greet","name":"ui")"), "Hello, ui!");
  EXPECT_EQ(runtime_.spawned, 0);
  EXPECT_EQ(success(kLocal, R"("cmd":"greet_on_worker","name":"pool")"), "Hello, pool!");
  EXPECT_EQ(failure(kLocal, R"("cmd":"throws_other")"), "unknown error");
  // The handler that threw counts as a job as well, since it was started on a worker before it
  // failed.
  EXPECT_EQ(runtime_.spawned, 2);
}

// With the workers' queue full, worker calls are answered with its text at once: none is
// dropped and none waits on the user-interface thread. Calls for that thread still run.
TEST_F(DispatcherTest, AFullWorkerQueueAnswersTheCallWithItsText) {
  // A non-empty text makes the test runtime refuse jobs with it.
  runtime_.full = "too many calls waiting: at most 2";
  EXPECT_EQ(failure(kLocal, R"("cmd":"greet_on_worker","name":"pool")"), "too many calls waiting: at most 2");
  EXPECT_EQ(failure(kLocal, R"("cmd":"quelm","__quelmModule":"Fs","message":{"cmd":"readTextFile","path":"p"})"),
            "too many calls waiting: at most 2");
  EXPECT_EQ(success(kLocal, R"("cmd":"greet","name":"ui")"), "Hello, ui!");
  EXPECT_EQ(runtime_.spawned, 0);
}

TEST_F(DispatcherTest, PluginCommands) {
  seen_.clear();
  // Without a "|" the command part is empty, which is why the text has two spaces.
  EXPECT_EQ(failure(kLocal, R"("cmd":"plugin:positioner")"), "command  not found");
  EXPECT_EQ(failure(kLocal, R"("cmd":"plugin:nope|move_window")"), "plugin nope not found");
  // Parts after the second "|" are ignored. In the next call "plugin:" is removed wherever it
  // stands, so "posiplugin:tioner" becomes "positioner".
  EXPECT_EQ(success(kLocal, R"("cmd":"plugin:positioner|move_window|third","position":2)"), nullptr);
  EXPECT_EQ(success(kLocal, R"("cmd":"plugin:posiplugin:tioner|move_window","position":3)"), nullptr);
  EXPECT_EQ(failure(kLocal, R"("cmd":"plugin:positioner|move_window","position":"x")"),
            "invalid args `position` for command `move_window`: invalid type: string \"x\", expected u64");
  EXPECT_EQ(seen_, (std::vector<std::string>{"move_window:main:2", "move_window:main:3"}));
}

// A long message is read on a worker; its window's later messages wait for it, other windows'
// do not, and a module sees packed bytes only where it said it reads them.
TEST_F(DispatcherTest, LongMessagesAreReadElsewhereInTheirWindowsOrder) {
  // Stands in for the user-interface thread's queue: work posted back to it waits here until the
  // loop below runs it, which lets the test look at the state in between.
  std::deque<std::function<void()>> ui;
  DispatcherOptions options;
  options.post_main = [&ui](std::function<void()> fn) { ui.push_back(std::move(fn)); };
  const auto record = [this](std::string name) {
    return [this, name](const CallContext&, const Json& message) -> ModuleTask {
      // Notes the form in which the bytes arrived, as that is the one difference between the two
      // modules.
      seen_.push_back(name + (message.at("contents").is_binary() ? ":binary" : ":array"));
      return on_ui_thread([name](Answer answer) { answer.ok(name); });
    };
  };
  router_.set_module("Clipboard", record("packed"));
  router_.set_module("Dialog", record("plain"));
  // The pointer is relative to the module's message, so it is /contents and not /message/contents.
  router_.keep_packed_bytes("Clipboard", [](const Json&, const Json::json_pointer& where) {
    return where.to_string() == "/contents";
  });
  Dispatcher dispatcher(router_, runtime_, sink_, options);
  seen_.clear();
  sink_->clear();

  // Grows by four characters at a time until the array alone is over the limit, so the whole
  // message is sure to be read on a worker.
  std::string bytes = "[1";
  while (bytes.size() <= kParseHereMax) bytes += ",255";
  bytes += "]";
  const auto module_call = [&](const char* module) {
    return std::string(R"({"callback":1,"error":2,"cmd":"quelm","__quelmModule":")") + module +
           R"(","message":{"cmd":"x","contents":)" + bytes + "}}";
  };
  const CallContext other{4, "main", "quelm://localhost/"};
  EXPECT_TRUE(dispatcher.on_message(kLocal, module_call("Clipboard")));
  // These two are short but come from the window whose long message is still being read, so they
  // are queued behind it. Waiting messages are accepted with true like the others.
  EXPECT_TRUE(dispatcher.on_message(kLocal, R"({"cmd":"greet","name":"after","callback":3,"error":4})"));
  EXPECT_TRUE(dispatcher.on_message(kLocal, R"({"cmd":"__initialized","url":"u","callback":5,"error":6})"));
  EXPECT_TRUE(dispatcher.on_message(other, R"({"cmd":"greet","name":"other","callback":7,"error":8})"));
  ASSERT_EQ(sink_->scripts.size(), 1u);  // the other window's call only
  EXPECT_EQ(delivered(sink_->scripts[0])->value, "Hello, other!");
  EXPECT_TRUE(dispatcher.on_message(other, module_call("Dialog")));

  // Each task is taken off the queue before it runs, because running it may post more.
  while (!ui.empty()) {
    auto next = std::move(ui.front());
    ui.pop_front();
    next();
  }
  std::vector<Json> answers;
  for (const auto& script : sink_->scripts) answers.push_back(delivered(script)->value);
  // "after" comes behind "packed" although it needed no worker, while the other window's greeting
  // was answered before either.
  EXPECT_EQ(answers, (std::vector<Json>{"Hello, other!", "packed", "Hello, after!", "plain"}));
  EXPECT_EQ(seen_, (std::vector<std::string>{"packed:binary", "plugin-hook:main:u", "plain:array"}));
  // The space counted for the long messages must be given back once they are done, or later ones
  // would find the shared budget used up.
  EXPECT_EQ(ByteBudget::shared().in_use(), 0u);
}

TEST(PluginTarget, Splitting) {
  // Only the first two parts count, "plugin:" is dropped from the command part too, and missing
  // parts come back empty instead of failing.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"plugin:positioner", "positioner", ""},
      {"plugin:positioner|move_window", "positioner", "move_window"},
      {"plugin:a|b|c", "a", "b"},
      {"plugin:a|plugin:b", "a", "b"},
      {"plugin:|", "", ""},
  };
  for (const auto& [cmd, plugin, command] : cases) {
    const auto t = plugin_target(cmd);
    EXPECT_EQ(t.plugin, plugin) << cmd;
    EXPECT_EQ(t.command, command) << cmd;
  }
}

}  // namespace
}  // namespace wenk::bridge
