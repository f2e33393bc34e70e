/*
 * Runs the host's commands in two ways: straight from the table through a fixture, and through a
 * router and dispatcher whose executor merely stores its tasks. Either way the answers end as
 * scripts in a RecordingSink and are compared with what bridge::answer_script builds for the same
 * handles. A local HTTP server supplies bodies, stalls and closed connections. Network answers
 * arrive on other threads, so those tests wait for them with a deadline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "bridge/answer_script.h"
#include "bridge/dispatcher.h"
#include "common/task_pool.h"
#include "src/main/host_commands.h"
#include "support/http_test_server.h"
#include "support/recording.h"
#include "support/temp_folder.h"

namespace wenk {
namespace {

using namespace std::chrono_literals;
using bridge::Json;
using test::ScriptedResponse;

using testing_support::RecordingSink;

// Two different handles, so a script sent to the wrong one of the pair cannot equal the expected
// text.
constexpr std::uint64_t kOk = 11, kFail = 22;

std::string answered(bool success, const Json& value) { return bridge::answer_script(kOk, kFail, success, value); }

class CommandsTableTest : public ::testing::Test {
 protected:
  // Calls a command as the dispatcher does; returns the answer handle.
  bridge::Answer call(const std::string& name, const Json& payload) {
    bridge::Answer answer(sink, 1, kOk, kFail);
    // An ArgError thrown by run leaves call() as well, so the caller gets no answer handle in that
    // case.
    table.at(name).run(bridge::CallContext{1, "main", "quelm://localhost/"}, bridge::Args(name, payload), answer);
    return answer;
  }
  // Answers come from the network thread or a worker, through the (thread-safe) sink.
  // An answer is marked answered before its script reaches the sink (on the worker): wait for both.
  std::string wait_for_answer(const bridge::Answer& answer) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Needs a script beyond those present when the previous wait ended: with scripts_seen at 1,
    // the sink must hold 2. Without that count an older script could be taken for the new answer.
    const auto arrived = [&] { return answer.answered() && sink->snapshot().size() > scripts_seen; };
    while (!arrived() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(arrived());
    auto scripts = sink->snapshot();
    scripts_seen = scripts.size();
    // The newest script is taken to be this answer's, so no other call may be about to answer
    // during the wait. The tests either wait after each call or leave the other calls hanging.
    return scripts.empty() ? "" : scripts.back();
  }
  // Updated only by wait_for_answer; scripts from commands that answer at once are not counted
  // until the next wait.
  std::size_t scripts_seen = 0;

  // Members are destroyed in reverse order, so the server outlives the client, whose requests may
  // still be hanging when a test ends.
  test::HttpTestServer server;
  // Answers that would go to the user-interface thread go to a worker of their own here.
  TaskPool ui{1, 64, "answers"};
  TaskPool workers{2, 64, "calls"};
  HttpClient http;  // after the executors: goes first
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  bridge::CommandTable table = host_commands({ui, workers}, http);
};

TEST_F(CommandsTableTest, HoldsExactlyTheSevenCommands) {
  std::vector<std::string> names;
  for (const auto& [name, command] : table) names.push_back(name);
  // The table iterates in sorted order, so a new command's name belongs at its sorted place in
  // this list.
  EXPECT_EQ(names, (std::vector<std::string>{"get_code", "get_code1", "get_code2", "greet", "greet1", "read_file",
                                             "save_file"}));
  EXPECT_EQ(table.count("Greet"), 0u);  // names match exactly, letter case included
}

// Keeps what is handed to workers until the test runs it.
class HeldRuntime : public Executor {
 public:
  // Accepts the task without running it, so a test can look at the state between hand-off and
  // execution.
  Status try_post(Task fn) override {
    held.push_back(std::move(fn));
    return {};
  }
  void post(Task fn) override { held.push_back(std::move(fn)); }
  void run_held() {
    // The list is moved out before the loop, so a task that posts more work appends to a fresh
    // `held` and not to the vector being walked. Such work waits for the next run_held().
    auto work = std::move(held);
    held.clear();
    for (auto& fn : work) fn();
  }
  std::vector<std::function<void()>> held;
};

// File work never blocks the windows; quick answers and hand-offs to the network stay there.
TEST(HostCommandsThroughTheBridge, FileWorkWaitsForAWorkerQuickCallsDoNot) {
  testing_support::TempFolder folder;
  test::HttpTestServer server;
  ScriptedResponse hang;
  hang.action = ScriptedResponse::Action::Hang;
  server.route("/hang", hang);
  HeldRuntime runtime;
  HttpClient http;  // after runtime: goes first
  bridge::Router router;
  // One runtime serves as both executors, so a hand-off to either shows up in `held`. The read
  // folder is the data folder below exe_dir, which lets read_file find what save_file wrote.
  router.set_commands(host_commands({runtime, runtime}, http, {folder / "data", [&] { return folder.path(); }}));
  auto sink = std::make_shared<RecordingSink>();
  bridge::Dispatcher dispatcher(router, runtime, sink, {});
  // Puts the command name and both handles beside the arguments in one object and passes it on as
  // text, so the dispatcher's own parsing is part of the test.
  const auto post = [&](const std::string& command, Json message) {
    message["cmd"] = command;
    message["callback"] = kOk;
    message["error"] = kFail;
    dispatcher.on_message(bridge::CallContext{1, "main", "quelm://localhost/index.html"}, message.dump());
  };

  post("greet", {{"name", "a"}});
  post("greet1", {{"name", "b"}});
  EXPECT_EQ(sink->snapshot(), (std::vector<std::string>{answered(true, greeting("a")), answered(true, greeting1("b"))}));
  // The server does not answer these three, so the sink still holds just the two greetings further
  // down.
  for (const char* probe : {"get_code", "get_code1", "get_code2"}) post(probe, {{"url", server.url("/hang")}});
  EXPECT_TRUE(server.wait_for_requests(3, 5s)) << "the requests went out with no worker";
  EXPECT_TRUE(runtime.held.empty());

  post("save_file", {{"path", "a.txt"}, {"cont", "x"}});
  post("read_file", {{"path", "a.txt"}});
  EXPECT_EQ(sink->snapshot().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder / "data")) << "nothing written before a worker ran";
  EXPECT_EQ(runtime.held.size(), 2u);
  // Tasks run in the order they were posted, so the save has created a.txt before the read looks
  // for it.
  runtime.run_held();
  EXPECT_EQ(sink->snapshot(), (std::vector<std::string>{answered(true, greeting("a")), answered(true, greeting1("b")),
                                                        answered(true, (folder / "data").string() + "/a.txt"),
                                                        answered(true, "x")}));
}

TEST_F(CommandsTableTest, GreetingsKeepTheNameUnchanged) {
  // Quotes, a backslash, non-ASCII letters and a closing script tag are what careless quoting in a
  // script would damage.
  const std::string name = "a \"quoted\" 'name' \xE4\xB8\x96\xE7\x95\x8C \\ </script>";
  EXPECT_EQ(greeting("abc"), "Hello, abc! You've been greeted from Oskal111!");
  EXPECT_EQ(greeting1("abc"), "Hello, abc! You've been greeted1 from Oskal222!");
  // The surplus argument `extra` must not make the call fail.
  call("greet", {{"name", name}, {"extra", 1}});
  call("greet1", {{"name", name}});
  // Immediate: answered before the call returns.
  EXPECT_EQ(sink->snapshot(), (std::vector<std::string>{
                                 answered(true, "Hello, " + name + "! You've been greeted from Oskal111!"),
                                 answered(true, "Hello, " + name + "! You've been greeted1 from Oskal222!")}));
}

TEST_F(CommandsTableTest, ArgumentsAreTakenByName) {
  const struct {
    std::string command;
    Json payload;
    std::string text;
  } cases[] = {
      {"greet", Json::object(), "invalid args `name` for command `greet`: command greet missing required key name"},
      {"greet1", {{"name", 5}}, "invalid args `name` for command `greet1`: invalid type: integer `5`, expected a string"},
      {"save_file", {{"cont", "x"}}, "invalid args `path` for command `save_file`: command save_file missing required key path"},
      {"save_file", {{"path", "a.txt"}}, "invalid args `cont` for command `save_file`: command save_file missing required key cont"},
      {"get_code", {{"uri", "http://x/"}}, "invalid args `url` for command `get_code`: command get_code missing required key url"},
  };
  for (const auto& c : cases) {
    try {
      call(c.command, c.payload);
      ADD_FAILURE() << c.command << " ran without its arguments";
    } catch (const bridge::ArgError& e) {
      EXPECT_EQ(e.what(), c.text);
    }
  }
  // The commands themselves answered nothing: a bad argument surfaces only as the exception, which
  // the caller has to turn into an answer.
  EXPECT_TRUE(sink->snapshot().empty());
}

TEST_F(CommandsTableTest, GetCodeAnswersTheBodyText) {
  ScriptedResponse probe;
  // An HTTP error status does not make get_code fail; the body still goes to the success handle.
  probe.status = 500;
  probe.body = "1";
  server.route("/static/chk.js", probe);
  ScriptedResponse latin;
  // 0xE9 is é in ISO-8859-1. The expected answer holds C3 A9, so the quoted charset of the header
  // has to steer the decoding.
  latin.body = "caf\xE9";
  latin.headers = {{"Content-Type", "text/plain; charset=\"ISO-8859-1\""}};
  server.route("/latin", latin);

  const struct {
    std::string url;
    std::string answer;
  } cases[] = {
      {server.url("/static/chk.js"), answered(true, "1")},
      {server.url("/latin"), answered(true, "caf\xC3\xA9")},
      {"not a url", answered(false, "builder error: relative URL without a base")},
      {"quelm://localhost/x", answered(false, "builder error for url (quelm://localhost/x): URL scheme is not allowed")},
  };
  for (const auto& c : cases) {
    bridge::Answer answer = call("get_code", {{"url", c.url}});
    EXPECT_EQ(wait_for_answer(answer), c.answer) << c.url;
  }
}

TEST_F(CommandsTableTest, ProbesTellWhetherAResponseArrived) {
  ScriptedResponse stalled;
  stalled.status = 404;
  // The 404 head arrives but the body does not, so a probe that waited for the body would run into
  // the deadline.
  stalled.action = ScriptedResponse::Action::HangAfterHead;
  server.route("/stalled", stalled);
  ScriptedResponse closed;
  closed.action = ScriptedResponse::Action::Close;
  server.route("/closed", closed);

  // `err1` means that a response arrived, whatever its status, and `err2` that none did, be it a
  // closed connection or an unusable URL. Both probes use the same texts, but get_code1 sends them
  // to the failure handle and get_code2 to the success handle.
  const struct {
    std::string command;
    std::string url;
    std::string answer;
  } cases[] = {
      {"get_code1", server.url("/stalled"), answered(false, "err1")},
      {"get_code2", server.url("/stalled"), answered(true, "err1")},
      {"get_code1", server.url("/closed"), answered(false, "err2")},
      {"get_code2", server.url("/closed"), answered(true, "err2")},
      {"get_code1", "nonsense", answered(false, "err2")},
      {"get_code2", "nonsense", answered(true, "err2")},
  };
  for (const auto& c : cases) {
    bridge::Answer answer = call(c.command, {{"url", c.url}});
    EXPECT_EQ(wait_for_answer(answer), c.answer) << c.command << " " << c.url;
  }
}

TEST_F(CommandsTableTest, AHungServerHoldsUpNoOtherCommand) {
  ScriptedResponse hang;
  hang.action = ScriptedResponse::Action::Hang;
  server.route("/hang", hang);
  ScriptedResponse fine;
  fine.body = "fine";
  server.route("/fine", fine);
  bridge::Answer hung = call("get_code", {{"url", server.url("/hang")}});
  bridge::Answer probe = call("get_code2", {{"url", server.url("/hang")}});
  // Both hanging requests must be at the server before the third call starts, or that one might
  // finish simply by being first. They equal the two `workers` threads, so requests that each held
  // a worker would leave none free.
  ASSERT_TRUE(server.wait_for_requests(2, 5s));
  bridge::Answer quick = call("get_code", {{"url", server.url("/fine")}});
  EXPECT_EQ(wait_for_answer(quick), answered(true, "fine"));
  EXPECT_FALSE(hung.answered());
  EXPECT_FALSE(probe.answered());
}

}  // namespace
}  // namespace wenk
