/*
 * Checks the placing of windows at numbered positions from 0 to 8, with fake windows that record
 * what was done to them. The command is first run directly, where a bad argument surfaces as an
 * ArgError and other failures go to the answer. Next comes the move at start-up, which waits until
 * window main is on screen and reports nothing to the page. Last, whole messages go through the
 * dispatcher, which also turns argument errors into answers and applies the access rules.
 */
#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "modules/positioner/positioner.h"
#include "support/fake_platform.h"
#include "support/recording.h"

namespace wenk::modules::positioner {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using Json = nlohmann::json;

class PositionerCommand : public ::testing::Test {
 protected:
  PositionerCommand() {
    register_positioner(router, platform);
    // The outer size enters the expected positions: 1570 is 1920 - 350 and 215 is (1080 - 650) /
    // 2.
    window.outer = {350, 650};
  }

  // Runs move_window from `window` with `payload`; returns the ArgError text, if any.
  std::optional<std::string> run(const Json& payload) {
    const auto& command = router.plugins().at("positioner").commands.at("move_window");
    bridge::CallContext context{window.id(), window.label(), window.url};
    // Argument errors leave the command as exceptions, before anything is answered. An empty
    // return therefore means just that the arguments were accepted; whether the move worked has to
    // be read from the probe.
    try {
      command.run(context, bridge::Args("move_window", payload), probe.answer);
    } catch (const bridge::ArgError& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  bridge::Router router;
  FakePlatform platform;
  // Has to stay below `platform`: members are initialized in the order they are declared, and this
  // one calls add_window on it.
  testing::FakeWindow& window = platform.add_window("main");
  AnswerProbe probe;
};

// Position 7 is the middle of the right side. The second window shows that the move goes to the
// window in the call context, and the unknown key `extra` does not disturb decoding.
TEST_F(PositionerCommand, MovesTheCallingWindowAndAnswersNull) {
  platform.add_window("other");
  EXPECT_EQ(run(Json{{"position", 7}, {"extra", "ignored"}}), std::nullopt);
  EXPECT_EQ(window.outer_pos.x, 1570);
  EXPECT_EQ(window.outer_pos.y, 215);
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
  EXPECT_TRUE(platform.fake("other")->calls.empty());
}

// Type and u16 range are checked before the list of positions, so 65535 gets the list while 65536
// is refused as a number. The probe and window are shared by all rows, which lets the two checks
// after the loop cover every one of them.
TEST_F(PositionerCommand, ArgumentTexts) {
  const std::string prefix = "invalid args `position` for command `move_window`: ";
  const struct {
    Json payload;
    std::string text;
  } cases[] = {
      {Json{{"position", 9}}, prefix + "invalid value: 9, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8"},
      {Json{{"position", 65535}}, prefix + "invalid value: 65535, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8"},
      {Json{{"position", -1}}, prefix + "invalid value: integer `-1`, expected u16"},
      {Json{{"position", 65536}}, prefix + "invalid value: integer `65536`, expected u16"},
      {Json{{"position", 2.5}}, prefix + "invalid type: floating point `2.5`, expected u16"},
      {Json{{"position", "7"}}, prefix + "invalid type: string \"7\", expected u16"},
      {Json::object(), prefix + "command move_window missing required key position"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.payload), c.text) << c.payload.dump();
  }
  EXPECT_TRUE(probe.sink->scripts.empty());  // the dispatcher answers argument failures
  EXPECT_TRUE(window.calls.empty());          // and nothing moved
}

// The arguments are fine, so run returns nothing and the failure arrives as an answer.
TEST_F(PositionerCommand, NoMonitorFailsWithoutMoving) {
  window.monitor.reset();
  EXPECT_EQ(run(Json{{"position", 0}}), std::nullopt);
  EXPECT_EQ(probe.script(), AnswerProbe::failed("the window is not on any monitor"));
  EXPECT_TRUE(window.calls.empty());
}

// The platform's own text is passed on behind "runtime error: ", unlike the missing monitor above,
// which is reported without a prefix.
TEST_F(PositionerCommand, AWindowSystemThatPlacesWindowsItselfFailsTheMove) {
  window.placement_error = "placed by the compositor";
  EXPECT_EQ(run(Json{{"position", 8}}), std::nullopt);
  EXPECT_EQ(probe.script(), AnswerProbe::failed("runtime error: placed by the compositor"));
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(PositionerCommand, OnlyMoveWindowIsRegistered) {
  const auto& plugins = router.plugins();
  ASSERT_EQ(plugins.count("positioner"), 1u);
  EXPECT_EQ(plugins.at("positioner").commands.size(), 1u);
  EXPECT_FALSE(plugins.at("positioner").page_load);
}

TEST(PositionerStartup, MovesMainToTheRightMiddleOnceItIsOnScreen) {
  FakePlatform platform;
  auto& main = platform.add_window("main");
  main.outer = {350, 650};
  main.monitor = platform::Monitor{"right", {2560, 1440}, {1920, 0}, 1.0};
  schedule_startup_move(platform);
  platform.drain();
  EXPECT_TRUE(main.calls.empty());  // the frame is not known before the window is on screen
  // The size changes between scheduling and appearing, so a move computed from the earlier 350 x
  // 650 would miss the expected position.
  main.outer = {352, 675};          // the window manager's frame
  main.come_on_screen();
  // The monitor's origin counts: x is 1920 + 2560 - 352 = 4128. For y, each half is rounded down
  // before subtracting: 1440 / 2 - 675 / 2 is 720 - 337 = 383, whereas halving the difference of
  // 765 would give 382.
  EXPECT_EQ(main.outer_pos.x, 1920 + 2560 - 352);
  EXPECT_EQ(main.outer_pos.y, 720 - 337);
}

// There is no drain() before the check, so the move must happen within schedule_startup_move
// itself.
TEST(PositionerStartup, MovesAWindowAlreadyOnScreenAtOnce) {
  FakePlatform platform;
  auto& main = platform.add_window("main");
  main.outer = {350, 650};
  main.monitor = platform::Monitor{"m", {1920, 1080}, {0, 0}, 1.0};
  main.come_on_screen();
  schedule_startup_move(platform);
  EXPECT_EQ(main.outer_pos.x, 1920 - 350);
}

TEST(PositionerStartup, AWindowThatCannotBePlacedStaysSilently) {
  FakePlatform platform;
  auto& main = platform.add_window("main");
  main.placement_error = "placed by the compositor";
  main.come_on_screen();
  schedule_startup_move(platform);
  platform.drain();
  EXPECT_TRUE(main.calls.empty());
  EXPECT_TRUE(main.scripts.empty()) << "nothing reaches the page";
}

// In the first half no window is labelled main, so scheduling finds nothing to move. In the
// second, main exists but has lost its monitor before it comes on screen, which leaves no area to
// compute a position from.
TEST(PositionerStartup, MovesNoOtherWindowAndNothingOffAMonitor) {
  FakePlatform platform;
  auto& other = platform.add_window("quelm");
  other.outer = {350, 650};
  other.come_on_screen();
  schedule_startup_move(platform);
  platform.drain();
  EXPECT_TRUE(other.calls.empty()) << "only main is placed at start-up";

  auto& main = platform.add_window("main");
  main.outer = {350, 650};
  main.monitor.reset();
  schedule_startup_move(platform);
  main.come_on_screen();
  platform.drain();
  EXPECT_TRUE(main.calls.empty()) << "a window on no monitor stays where it is";
  EXPECT_TRUE(other.calls.empty());
}

}  // namespace
}  // namespace wenk::modules::positioner


namespace wenk::modules::positioner {
namespace {

using testing_support::InlineRuntime;

class PositionerThroughTheBridge : public ::testing::Test {
 protected:
  PositionerThroughTheBridge() {
    register_positioner(router, platform);
    main.outer = {350, 650};
    // Gives the remote domain API access for window main, so that RemotePagesAreRefused shows a
    // refusal in spite of a matching entry and not for want of one.
    AccessEntry entry;
    entry.domain = "app.wenk-one.example";
    entry.windows = {"main", "quelm"};
    entry.api = true;
    options.access.push_back(entry);
  }

  // Posts a bridge message from window main showing `url`; returns the answer script.
  std::string post(const std::string& cmd, const Json& payload,
                   const std::string& url = "quelm://localhost/index.html") {
    // A dispatcher is built for each message, from the options as they stand at that moment.
    bridge::Dispatcher dispatcher(router, runtime, sink, options);
    Json message = payload;
    message["cmd"] = cmd;
    message["callback"] = 1;
    message["error"] = 2;
    // Forgets earlier answers, since a test may post several times and the count below is for this
    // message alone.
    sink->scripts.clear();
    dispatcher.on_message(bridge::CallContext{main.id(), "main", url}, message.dump());
    // Exactly one answer is expected. With none or several, the returned text, such as "<0
    // scripts>", matches no real answer and shows the count in the failure.
    return sink->scripts.size() == 1 ? sink->scripts.front() : "<" + std::to_string(sink->scripts.size()) + " scripts>";
  }

  bridge::Router router;
  FakePlatform platform;
  testing::FakeWindow& main = platform.add_window("main");
  InlineRuntime runtime;
  std::shared_ptr<testing::RecordingSink> sink = std::make_shared<testing::RecordingSink>();
  bridge::DispatcherOptions options;
};

// The command is the part after the first "|", and a further part is ignored. Without any "|" the
// name is empty, which explains the two spaces in "command  not found". Position 8 is the centre:
// x is (1920 - 350) / 2 = 785.
TEST_F(PositionerThroughTheBridge, CommandNames) {
  EXPECT_EQ(post("plugin:positioner|move", {{"position", 1}}), AnswerProbe::failed("command move not found"));
  EXPECT_EQ(post("plugin:positioner", {{"position", 1}}), AnswerProbe::failed("command  not found"));
  EXPECT_TRUE(main.calls.empty());
  EXPECT_EQ(post("plugin:positioner|move_window|ignored", {{"position", 8}}), AnswerProbe::ok(nullptr));
  EXPECT_EQ(main.outer_pos.x, 785);
  EXPECT_EQ(main.outer_pos.y, 215);
}

// The same text that run caught as an ArgError in the direct tests now reaches the page as a
// failed answer.
TEST_F(PositionerThroughTheBridge, ArgumentFailureIsAnswered) {
  EXPECT_EQ(post("plugin:positioner|move_window", {{"position", 9}}),
            AnswerProbe::failed("invalid args `position` for command `move_window`: invalid value: 9, expected one "
                                "of: 0, 1, 2, 3, 4, 5, 6, 7, 8"));
  EXPECT_TRUE(main.calls.empty());
}

// The position is valid and the same command works from the local page, so the URL alone causes
// the refusal; API access for the domain does not extend to this plugin command.
TEST_F(PositionerThroughTheBridge, RemotePagesAreRefused) {
  EXPECT_EQ(post("plugin:positioner|move_window", {{"position", 7}}, "https://app.wenk-one.example/"),
            AnswerProbe::failed("Not allowed by the scope"));
  EXPECT_TRUE(main.calls.empty());
}

}  // namespace
}  // namespace wenk::modules::positioner
