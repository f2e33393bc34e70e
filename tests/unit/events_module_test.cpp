/*
 * Checks the Event module in two layers: the decoder alone, which turns a JSON message into one of
 * three command types or an error text, and then the registered module running against a fake
 * platform. In the fixture a call goes through the router's "Event" entry, comes back as a task,
 * and that task works on the shared hub, whose scripts end up in the fake windows' script lists.
 * The hub gets script builders that return plain words and arguments, so an expected script is a
 * short string. The unlisten and emit tests drain the platform before they look at what the
 * windows received.
 */
#include <gtest/gtest.h>

#include "bridge/event_hub.h"
#include "modules/event/event_commands.h"
#include "modules/event/event_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"

namespace wenk::modules::event {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using Json = nlohmann::json;

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_event_command, message); }

// Each row breaks a single rule, so the text shows which check fired. The eventId rows sit just
// outside u32 on both sides: 4294967296 is 2^32, one past the largest value, and -1 is one below
// the smallest.
TEST(EventsCommands, DecodeTexts) {
  const std::string bad_name = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const std::string bad_label = "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {Json{{"cmd", "listen"}, {"event", "a b"}, {"handler", 1}}, bad_name},
      {Json{{"cmd", "emit"}, {"event", "a.b"}}, bad_name},
      {Json{{"cmd", "unlisten"}, {"event", "x y"}, {"eventId", 1}}, bad_name},
      {Json{{"cmd", "listen"}, {"event", "ok"}, {"windowLabel", "my window"}, {"handler", 1}}, bad_label},
      {Json{{"cmd", "emit"}, {"event", "ok"}, {"windowLabel", "a.b"}}, bad_label},
      {Json{{"cmd", "listen"}, {"handler", 1}}, "missing field `event`"},
      {Json{{"cmd", "listen"}, {"event", "ok"}}, "missing field `handler`"},
      {Json{{"cmd", "unlisten"}, {"event", "ok"}}, "missing field `eventId`"},
      {Json{{"cmd", "unlisten"}, {"event", "ok"}, {"eventId", 4294967296}},
       "invalid value: integer `4294967296`, expected u32"},
      {Json{{"cmd", "unlisten"}, {"event", "ok"}, {"eventId", -1}}, "invalid value: integer `-1`, expected u32"},
      {Json{{"cmd", "emit"}, {"event", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"cmd", "shout"}, {"event", "ok"}},
       "unknown variant `shout`, expected one of `listen`, `unlisten`, `emit`"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

TEST(EventsCommands, DecodesFields) {
  // std::get throws if the decoder picked another command type, so the type is checked along with
  // the fields. A null windowLabel must decode like an absent one.
  const auto listen = std::get<ListenCommand>(
      decode_event_command(Json{{"cmd", "listen"}, {"event", ""}, {"windowLabel", nullptr}, {"handler", 3}}));
  EXPECT_EQ(listen.event, "");  // the empty name is valid
  EXPECT_FALSE(listen.window_label);
  EXPECT_EQ(listen.handler, 3u);

  // 4294967295 is 2^32 - 1, the largest id that decodes; the table above refuses the next one.
  const auto unlisten =
      std::get<UnlistenCommand>(decode_event_command(Json{{"cmd", "unlisten"}, {"event", "a"}, {"eventId", 4294967295u}}));
  EXPECT_EQ(unlisten.event_id, 4294967295u);

  const auto emit = std::get<EmitCommand>(decode_event_command(
      Json{{"cmd", "emit"}, {"event", "quelm://update"}, {"windowLabel", "main"}, {"payload", {1, 2}}}));
  EXPECT_EQ(emit.window_label, std::optional<std::string>("main"));
  EXPECT_EQ(emit.payload, Json({1, 2}));

  // Leaving out the payload is no error: it becomes JSON null, which the targeted emit test below
  // sees in the delivered script.
  const auto bare = std::get<EmitCommand>(decode_event_command(Json{{"cmd", "emit"}, {"event", "x"}}));
  EXPECT_TRUE(bare.payload.is_null());
}

// Writes each builder's arguments out in order, with "null" for a missing label, so a test can see
// exactly what the hub passed on. Event hello from window other with payload {"a":1} becomes:
// deliver hello other {"a":1}.
bridge::EventScripts tagged_scripts() {
  bridge::EventScripts s;
  s.deliver = [](const std::string& e, const std::optional<std::string>& src, const Json& p) {
    return "deliver " + e + " " + src.value_or("null") + " " + p.dump();
  };
  s.listen = [](const std::string& e, const std::optional<std::string>& l, bridge::ListenerId id, std::uint64_t h) {
    return "listen " + e + " " + l.value_or("null") + " " + std::to_string(id) + " " + std::to_string(h);
  };
  s.unlisten = [](const std::string& e, bridge::ListenerId id) { return "unlisten " + e + " " + std::to_string(id); };
  s.set_windows = [](const std::vector<std::string>&) { return std::string("windows"); };
  s.remove_window = [](const std::string& l) { return "remove " + l; };
  return s;
}

class EventsModule : public ::testing::Test {
 protected:
  // The body runs after all members below are constructed, so the router and the hub exist when
  // the module is registered.
  EventsModule() { register_event_module(router, hub); }

  // Decodes and runs one Event module call from `window`, as the dispatcher would.
  void call(const testing::FakeWindow& window, const Json& message, const AnswerProbe& probe) {
    // Decoding happens in this call, so a bad message throws here and no task comes back. The task
    // is then run directly on the test's thread; where it wants to run is only compared.
    const auto task = router.modules().at("Event")(bridge::CallContext{window.id(), window.label(), window.url}, message);
    EXPECT_EQ(task.runs_on(), bridge::RunsOn::ui_thread);  // records and pages live there
    task(probe.answer);
  }

  bridge::Router router;
  FakePlatform platform;
  // The hub and its sink are built from the platform, so platform has to stay declared above them:
  // members are constructed in this order and destroyed in reverse.
  bridge::EventHub hub{platform, std::make_shared<testing::WindowEvalSink>(platform), tagged_scripts()};
  testing::FakeWindow& main = platform.add_window("main");
  testing::FakeWindow& other = platform.add_window("other");
};

TEST_F(EventsModule, ListenRegistersOnTheUiThreadAndAnswersTheId) {
  AnswerProbe probe;
  call(main, Json{{"cmd", "listen"}, {"event", "quelm://resize"}, {"windowLabel", "main"}, {"handler", 77}}, probe);
  ASSERT_EQ(main.scripts.size(), 1u);
  const auto& script = main.scripts.front();
  ASSERT_EQ(script.rfind("listen quelm://resize main ", 0), 0u) << script;
  const auto id = std::stoull(script.substr(script.find(" main ") + 6));
  EXPECT_LE(id, 4294967295ull);
  EXPECT_EQ(probe.script(), AnswerProbe::ok(id));
  EXPECT_TRUE(hub.records().has("main", "main", "quelm://resize"));
}

TEST_F(EventsModule, UnlistenRemovesTheRecordAndAnswersNull) {
  // Registering through the hub directly fixes the id at 9, so the unlisten message can name it.
  hub.listen(main.id(), std::nullopt, "ping", 9, 1);
  AnswerProbe probe;
  call(main, Json{{"cmd", "unlisten"}, {"event", "ping"}, {"eventId", 9}}, probe);
  platform.drain();
  // Only the last script is compared, so whatever the direct registration sent to the window does
  // not matter.
  EXPECT_EQ(main.scripts.back(), "unlisten ping 9");
  EXPECT_FALSE(hub.records().has("main", std::nullopt, "ping"));
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
}

TEST_F(EventsModule, EmitGoesToEveryWindowWithTheSendersLabel) {
  platform.main_thread = false;  // module tasks run on workers
  AnswerProbe probe;
  call(other, Json{{"cmd", "emit"}, {"event", "hello"}, {"payload", {{"a", 1}}}}, probe);
  // Checked before the drain on purpose: the sender gets its answer without waiting for the
  // windows to run the event.
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
  platform.drain();
  EXPECT_EQ(main.scripts, std::vector<std::string>{R"(deliver hello other {"a":1})"});
  EXPECT_EQ(other.scripts, std::vector<std::string>{R"(deliver hello other {"a":1})"});
}

// The sender is not the target, so it must receive nothing, and the absent payload arrives as
// null.
TEST_F(EventsModule, TargetedEmitReachesOnlyThatLabel) {
  AnswerProbe probe, missing;
  call(other, Json{{"cmd", "emit"}, {"event", "hello"}, {"windowLabel", "main"}}, probe);
  call(other, Json{{"cmd", "emit"}, {"event", "hello"}, {"windowLabel", "nobody"}}, missing);
  platform.drain();
  EXPECT_EQ(main.scripts, std::vector<std::string>{"deliver hello other null"});
  EXPECT_TRUE(other.scripts.empty());
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
  EXPECT_EQ(missing.script(), AnswerProbe::ok(nullptr));  // no window: success, nothing delivered
}

TEST_F(EventsModule, BadNamesFailInTheDecoder) {
  // No task is run here: the exception has to come from the call that decodes the message, before
  // there is anything to run.
  EXPECT_THROW(router.modules().at("Event")(bridge::CallContext{main.id(), "main", ""},
                                            Json{{"cmd", "emit"}, {"event", "bad name"}}),
               decode::DecodeError);
}

}  // namespace
}  // namespace wenk::modules::event
