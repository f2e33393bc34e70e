/*
 * Checks the window module's "manage" commands at two levels. The decode tests hand JSON straight
 * to decode_window_message and look at the resulting Manage or at the error text. The fixture
 * tests send the same kind of message through the router's "Window" entry to a FakePlatform, then
 * compare the answer script and the state or calls the fake window recorded. The manage() helpers
 * build the message for both levels. Fixture tests mostly go through run(), which drains the UI
 * queue before it reads the answer.
 */
#include <gtest/gtest.h>

#include "bridge/doc_links.h"
#include "modules/window/window_message.h"
#include "modules/window/window_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"
#include "support/module_call.h"

namespace wenk::modules::window {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using testing::FakeWindow;
using Json = nlohmann::json;

// The outer "cmd" selects the manage command, and data.cmd holds the type-tagged window command.
// This form leaves the "label" key out altogether, which is a different input from a null label.
Json manage(const Json& cmd) { return Json{{"cmd", "manage"}, {"data", {{"cmd", cmd}}}}; }
// The label is a Json value, not a string, so that tests can also send null or a wrong type such
// as 5.
Json manage(const Json& label, const Json& cmd) {
  return Json{{"cmd", "manage"}, {"data", {{"label", label}, {"cmd", cmd}}}};
}

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_window_message, message); }

// These messages use known names but have the wrong shape: a field is missing or a value has the
// wrong type. The decoder's text must come through word for word. Unknown names take another path
// and are covered by UnknownNamesGiveTheAllowlistText.
TEST(WindowManageDecode, OtherFailuresKeepTheDecoderText) {
  const std::string untagged = "data did not match any variant of untagged enum IconDto";
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {manage(Json{{"type", "setIcon"}, {"payload", {{"icon", "icons/app.png"}}}}), untagged},
      {manage(Json{{"type", "setIcon"}, {"payload", {{"icon", {137, 80, 78, 71}}}}}), untagged},
      {manage(Json{{"type", "setIcon"}, {"payload", Json::object()}}), "missing field `icon`"},
      {manage(Json{{"type", "setResizable"}}), "missing field `payload`"},
      {manage(Json{{"type", "setResizable"}, {"payload", "yes"}}), "invalid type: string \"yes\", expected a boolean"},
      {manage(Json{{"type", "setTitle"}, {"payload", 3}}), "invalid type: integer `3`, expected a string"},
      {manage(Json{{"type", "setSize"}}), "missing field `payload`"},
      {manage(Json{{"type", "setPosition"}, {"payload", {{"type", "Physical"}, {"data", {{"x", 0.5}, {"y", 1}}}}}}),
       "invalid type: floating point `0.5`, expected i32"},
      {Json{{"cmd", "manage"}, {"data", Json::object()}}, "missing field `cmd`"},
      {Json{{"cmd", "manage"}}, "missing field `data`"},
      {manage(Json{{"payload", true}}), "missing field `type`"},
      {manage(5, Json{{"type", "title"}}), "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

// Holds the rule that a null payload and a missing one both mean "no value" for commands with an
// optional payload, while setResizable and setSize fail without theirs.
TEST(WindowManageDecode, OptionalPayloadsAndCursorNames) {
  for (const auto& payload : {Json(nullptr)}) {
    // Both std::get calls are checks too: they throw if the decoder picked another message or
    // payload type. An empty payload must still be an empty optional<Size>, not some other
    // alternative.
    const auto m = std::get<Manage>(decode_window_message(manage(Json{{"type", "setMinSize"}, {"payload", payload}})));
    EXPECT_FALSE(std::get<std::optional<Size>>(m.command.payload).has_value());
  }
  const auto absent = std::get<Manage>(decode_window_message(manage(Json{{"type", "requestUserAttention"}})));
  EXPECT_FALSE(std::get<std::optional<platform::UserAttention>>(absent.command.payload).has_value());
  // Cursor names are stored in lower case, so "NotAllowed" becomes "notallowed".
  const auto cursor =
      std::get<Manage>(decode_window_message(manage(Json{{"type", "setCursorIcon"}, {"payload", "NotAllowed"}})));
  EXPECT_EQ(std::get<std::string>(cursor.command.payload), "notallowed");
  // An unknown cursor name is no error. It decodes to "default", unlike an unknown command type,
  // which is refused.
  const auto unknown =
      std::get<Manage>(decode_window_message(manage(Json{{"type", "setCursorIcon"}, {"payload", "laser"}})));
  EXPECT_EQ(std::get<std::string>(unknown.command.payload), "default");
}

// A missing label and a null label both decode to no label, but an empty string stays a present,
// empty label. Treating "" as the caller's own window happens later, when the command runs; see
// TargetIsTheCallerUnlessALabelIsGiven.
TEST(WindowManageDecode, LabelRule) {
  EXPECT_FALSE(std::get<Manage>(decode_window_message(manage(Json{{"type", "title"}}))).label);
  EXPECT_FALSE(std::get<Manage>(decode_window_message(manage(nullptr, Json{{"type", "title"}}))).label);
  EXPECT_EQ(std::get<Manage>(decode_window_message(manage("", Json{{"type", "title"}}))).label,
            std::optional<std::string>(""));
}

// Gives each test a router with the window module registered and two fake windows, "main" and
// "home", so that a command can be sent from one window and aimed at the other.
class WindowManage : public ::testing::Test {
 protected:
  // Decodes and runs `message` as sent from `caller`; drains the UI queue.
  std::string run(const FakeWindow& caller, const Json& message) {
    AnswerProbe probe;
    // The module entry only turns the message into a task; nothing has run on the window yet. at()
    // throws if no module is registered under "Window".
    const auto task = router.modules().at("Window")(bridge::CallContext{caller.id(), caller.label(), caller.url}, message);
    task(probe.answer);
    // Draining comes before reading the script, so that work or an answer still waiting in the UI
    // queue is included in the result.
    platform.drain();
    return probe.script();
  }

  // The members below are already built when this body runs, so platform and hub can be handed
  // over here. The callback that takes a WindowConfig does nothing and returns a default Status.
  WindowManage() {
    register_window_module(router, WindowModuleDeps{platform, hub, [](const WindowConfig&, const bridge::CallContext&) {
                                                      return Status();
                                                    }});
  }

  bridge::Router router;
  // Members are built in declaration order, so platform has to stay above hub and the two window
  // references, whose initializers use it.
  FakePlatform platform;
  bridge::EventHub hub{platform, std::make_shared<testing::WindowEvalSink>(platform), bridge::EventScripts{}};
  FakeWindow& main = platform.add_window("main");
  FakeWindow& home = platform.add_window("home");
};

// An unknown name gives one and the same answer wherever it stands: as the outer command, as the
// window command, or as the type tag inside a payload. The decoder's own text about the unknown
// variant does not reach the page.
TEST_F(WindowManage, UnknownNamesGiveTheAllowlistText) {
  const std::string allowlist = "'window' not in the allowlist (" + std::string(bridge::kAllowlistDocs) + ")";
  // The last two cases differ from valid names only in case: "critical" for "Critical" and
  // "isvisible" for "isVisible". Names are matched exactly.
  const Json cases[] = {
      Json{{"cmd", "destroyAll"}, {"data", Json::object()}},
      manage(Json{{"type", "explode"}}),
      manage(Json{{"type", "setSize"}, {"payload", {{"type", "Device"}, {"data", {{"width", 1}, {"height", 1}}}}}}),
      manage(Json{{"type", "setPosition"}, {"payload", {{"type", "Screen"}, {"data", {{"x", 1}, {"y", 1}}}}}}),
      manage(Json{{"type", "requestUserAttention"}, {"payload", {{"type", "critical"}}}}),
      manage(Json{{"type", "isvisible"}}),
  };
  for (const auto& message : cases) {
    EXPECT_EQ(testing_support::module_answer(router, "Window", message), AnswerProbe::failed(allowlist))
        << message.dump();
  }
  // An unknown name that is the module's own gives the not-enabled text instead.
  EXPECT_EQ(testing_support::module_answer(router, "Window", manage(Json{{"type", "Window"}})),
            AnswerProbe::failed("The `Window` module is not enabled. You must enable one of its APIs in the allowlist."));
}

TEST_F(WindowManage, TargetIsTheCallerUnlessALabelIsGiven) {
  // Hiding only home makes the two windows answer isVisible differently, so false shows that home
  // was asked and true shows that main was.
  home.visible = false;
  EXPECT_EQ(run(home, manage(Json{{"type", "isVisible"}})), AnswerProbe::ok(false));
  EXPECT_EQ(run(home, manage(nullptr, Json{{"type", "isVisible"}})), AnswerProbe::ok(false));
  // The empty label reaches the module as a present value, yet it still selects the caller.
  EXPECT_EQ(run(home, manage("", Json{{"type", "isVisible"}})), AnswerProbe::ok(false));
  EXPECT_EQ(run(home, manage("main", Json{{"type", "isVisible"}})), AnswerProbe::ok(true));
  // A label that matches no window is an error. It must not fall back to the caller, or the
  // command would act on the wrong window.
  EXPECT_EQ(run(home, manage("gone", Json{{"type", "isVisible"}})),
            AnswerProbe::failed("webview not found: invalid label or it was closed"));
}

TEST_F(WindowManage, ClosedWindowIsNotFound) {
  // One window may close another. run() has drained the queue by the time it returns, so home is
  // already gone for the checks below.
  run(main, manage("home", Json{{"type", "close"}}));
  EXPECT_EQ(platform.fake("home"), nullptr);
  EXPECT_EQ(run(main, manage("home", Json{{"type", "title"}})),
            AnswerProbe::failed("webview not found: invalid label or it was closed"));
}

TEST_F(WindowManage, Getters) {
  main.scale = 1.5;
  main.window_theme = platform::Theme::Dark;
  main.window_title = "WenkPlus";
  // The fake starts with one monitor, DUMMY0, 1920 pixels wide. This one is added behind it and
  // placed at x = 1920, directly to its right.
  platform.monitors.push_back(platform::Monitor{"DUMMY1", {1280, 1024}, {1920, 0}, 2.0});
  EXPECT_EQ(run(main, manage(Json{{"type", "scaleFactor"}})), AnswerProbe::ok(1.5));
  // This position and the outer size below come from the fake's starting state, since the test
  // sets neither.
  EXPECT_EQ(run(main, manage(Json{{"type", "innerPosition"}})), AnswerProbe::ok(Json{{"x", 10}, {"y", 40}}));
  EXPECT_EQ(run(main, manage(Json{{"type", "outerSize"}})), AnswerProbe::ok(Json{{"width", 800}, {"height", 630}}));
  EXPECT_EQ(run(main, manage(Json{{"type", "title"}})), AnswerProbe::ok("WenkPlus"));
  EXPECT_EQ(run(main, manage(Json{{"type", "theme"}})), AnswerProbe::ok("dark"));
  EXPECT_EQ(run(main, manage(Json{{"type", "isMaximized"}})), AnswerProbe::ok(false));
  // A window that is on no monitor answers null, not an error. The lists of available and primary
  // monitors do not depend on it and still answer below.
  main.monitor.reset();
  EXPECT_EQ(run(main, manage(Json{{"type", "currentMonitor"}})), AnswerProbe::ok(nullptr));
  const Json second{{"name", "DUMMY1"}, {"size", {{"width", 1280}, {"height", 1024}}},
                    {"position", {{"x", 1920}, {"y", 0}}}, {"scaleFactor", 2.0}};
  const Json first{{"name", "DUMMY0"}, {"size", {{"width", 1920}, {"height", 1080}}},
                   {"position", {{"x", 0}, {"y", 0}}}, {"scaleFactor", 1.0}};
  // Two objects in braces make a JSON array, so this also checks the order: the monitor that was
  // there first comes first.
  EXPECT_EQ(run(main, manage(Json{{"type", "availableMonitors"}})), AnswerProbe::ok(Json{first, second}));
  EXPECT_EQ(run(main, manage(Json{{"type", "primaryMonitor"}})), AnswerProbe::ok(first));
}

TEST_F(WindowManage, SettersMapToWindowCalls) {
  // A scale other than 1 is needed to tell the units apart. Logical 350 x 650 becomes 700 x 1300
  // and logical -10,5 becomes -20,10, while physical values pass unchanged.
  main.scale = 2.0;
  // Each call is the text the fake window records: the method name, then a colon and the arguments
  // if there are any. A null attention request therefore shows as the bare name.
  const struct {
    Json cmd;
    std::string call;
  } cases[] = {
      {Json{{"type", "setResizable"}, {"payload", false}}, "set_resizable:false"},
      {Json{{"type", "setTitle"}, {"payload", "新标题"}}, "set_title:新标题"},
      {Json{{"type", "setSize"}, {"payload", {{"type", "Logical"}, {"data", {{"width", 350}, {"height", 650}}}}}},
       "set_inner_size:700x1300"},
      {Json{{"type", "setSize"}, {"payload", {{"type", "Physical"}, {"data", {{"width", 350}, {"height", 650}}}}}},
       "set_inner_size:350x650"},
      {Json{{"type", "setPosition"}, {"payload", {{"type", "Logical"}, {"data", {{"x", -10}, {"y", 5}}}}}},
       "set_outer_position:-20,10"},
      {Json{{"type", "setCursorPosition"}, {"payload", {{"type", "Physical"}, {"data", {{"x", 3}, {"y", 4}}}}}},
       "set_cursor_position:3,4"},
      {Json{{"type", "setCursorIcon"}, {"payload", "ZoomIn"}}, "set_cursor_icon:zoomin"},
      {Json{{"type", "setCursorIcon"}, {"payload", "laser"}}, "set_cursor_icon:default"},
      {Json{{"type", "setIgnoreCursorEvents"}, {"payload", true}}, "set_ignore_cursor_events:true"},
      {Json{{"type", "setContentProtected"}, {"payload", true}}, "set_content_protected:true"},
      {Json{{"type", "center"}}, "center"},
      {Json{{"type", "startDragging"}}, "start_dragging"},
      {Json{{"type", "print"}}, "print"},
      {Json{{"type", "__toggleDevtools"}}, "toggle_devtools"},
      {Json{{"type", "setFocus"}}, "set_focus"},
      {Json{{"type", "requestUserAttention"}, {"payload", nullptr}}, "request_user_attention"},
  };
  for (const auto& c : cases) {
    // Clearing first lets the comparison with a one-element list prove that the command made
    // exactly this call and no other.
    main.calls.clear();
    EXPECT_EQ(run(main, manage(c.cmd)), AnswerProbe::ok(nullptr)) << c.cmd.dump();
    EXPECT_EQ(main.calls, std::vector<std::string>{c.call}) << c.cmd.dump();
  }
}

// A window system that places windows itself (a Wayland compositor) refuses every command
// about positions with its own words, in the module's form; sizes still answer.
TEST_F(WindowManage, PositionsRefusedByTheWindowSystem) {
  // Makes the fake refuse placement. The module has to put "runtime error: " before this text and
  // otherwise leave it alone.
  main.placement_error = "placed by the compositor";
  const Json position{{"type", "Physical"}, {"data", {{"x", 3}, {"y", 4}}}};
  const Json refused[] = {
      Json{{"type", "innerPosition"}},
      Json{{"type", "outerPosition"}},
      Json{{"type", "setPosition"}, {"payload", position}},
      Json{{"type", "center"}},
  };
  for (const auto& cmd : refused) {
    EXPECT_EQ(run(main, manage(cmd)), AnswerProbe::failed("runtime error: placed by the compositor")) << cmd.dump();
  }
  // None of the refused commands may leave a recorded call behind.
  EXPECT_TRUE(main.calls.empty());
  // With placement still refused, the size set here must come back unchanged.
  main.outer = {352, 675};
  EXPECT_EQ(run(main, manage(Json{{"type", "outerSize"}})), AnswerProbe::ok(Json{{"width", 352}, {"height", 675}}));
}

TEST_F(WindowManage, SizeLimitsCanBeRemoved) {
  run(main, manage(Json{{"type", "setMinSize"}, {"payload", {{"type", "Physical"}, {"data", {{"width", 100}, {"height", 80}}}}}}));
  // Stops the test if no limit was set, because the next line dereferences the optional.
  ASSERT_TRUE(main.min_size.has_value());
  EXPECT_EQ(main.min_size->width, 100u);
  run(main, manage(Json{{"type", "setMinSize"}, {"payload", nullptr}}));
  EXPECT_FALSE(main.min_size.has_value());
  // Here the payload is missing instead of null, and it has to mean the same. This test never sets
  // a maximum, so the recorded call is what shows that the command reached the window.
  run(main, manage(Json{{"type", "setMaxSize"}}));
  EXPECT_EQ(main.calls.back(), "set_max_size");
  EXPECT_FALSE(main.max_size.has_value());
}

TEST_F(WindowManage, UserAttentionKinds) {
  run(main, manage(Json{{"type", "requestUserAttention"}, {"payload", {{"type", "Critical"}}}}));
  EXPECT_EQ(main.attention, platform::UserAttention::Critical);
  // Null withdraws the request. The Critical request above gives it something to clear.
  run(main, manage(Json{{"type", "requestUserAttention"}, {"payload", nullptr}}));
  EXPECT_FALSE(main.attention.has_value());
}

// The steps build on each other: maximized goes from false to true and back to false, and the last
// two checks rely on that false. The two command names differ only for a window that cannot be
// resized.
TEST_F(WindowManage, ToggleMaximizeRules) {
  run(main, manage(Json{{"type", "toggleMaximize"}}));
  EXPECT_TRUE(main.maximized);
  run(main, manage(Json{{"type", "__toggleMaximize"}}));
  EXPECT_FALSE(main.maximized);
  main.resizable = false;
  main.calls.clear();
  EXPECT_EQ(run(main, manage(Json{{"type", "__toggleMaximize"}})), AnswerProbe::ok(nullptr));
  EXPECT_TRUE(main.calls.empty());  // a fixed-size window stays as it is
  run(main, manage(Json{{"type", "toggleMaximize"}}));
  EXPECT_TRUE(main.maximized);  // the public toggle ignores resizability
}

// These icons have the right record shape, so they decode. Their pixel count is checked only when
// the command runs, which is why the failures carry "runtime error: " and not the decoder's text.
TEST_F(WindowManage, IconFailuresAreRuntimeErrors) {
  const auto set_icon = [](Json rgba, int w, int h) {
    return manage(Json{{"type", "setIcon"}, {"payload", {{"icon", {{"rgba", rgba}, {"width", w}, {"height", h}}}}}});
  };
  EXPECT_EQ(run(main, set_icon(Json{1, 2, 3}, 1, 1)),
            AnswerProbe::failed("runtime error: invalid icon: the length of `rgba` (3) is not a multiple of 4"));
  // Four bytes are one pixel, while 2 x 2 needs four pixels, or 16 bytes.
  EXPECT_EQ(run(main, set_icon(Json{1, 2, 3, 4}, 2, 2)),
            AnswerProbe::failed("runtime error: invalid icon: `rgba` holds 1 pixels, but 2 x 2 needs 4"));
  // An empty array would pass both checks above, as 0 is a multiple of 4 and 0 x 0 needs 0 pixels,
  // so zero sides need a check of their own.
  EXPECT_EQ(run(main, set_icon(Json::array(), 0, 0)),
            AnswerProbe::failed("runtime error: invalid icon: width and height must be at least 1"));
  EXPECT_TRUE(main.calls.empty());  // refused before reaching the window system
  EXPECT_EQ(run(main, set_icon(Json{1, 2, 3, 4}, 1, 1)), AnswerProbe::ok(nullptr));
  // The recorded text gives the number of bytes, then width x height.
  EXPECT_EQ(main.calls, std::vector<std::string>{"set_icon:4:1x1"});
  // The icon itself is now valid, so this refusal comes from the window and not from the checks
  // before it.
  main.icon_error = "invalid icon: the toolkit refused it";
  EXPECT_EQ(run(main, set_icon(Json{1, 2, 3, 4}, 1, 1)),
            AnswerProbe::failed("runtime error: invalid icon: the toolkit refused it"));
}

// Calls the module by hand instead of through run(), because run() drains the queue and would hide
// a task that posts its work a second time.
TEST_F(WindowManage, RunsOnTheUiThread) {
  AnswerProbe probe;
  const auto task = router.modules().at("Window")(bridge::CallContext{main.id(), "main", main.url},
                                                  manage(Json{{"type", "hide"}}));
  // The task says where it must run, and whoever runs it has to bring it to that thread. The test
  // then calls it directly, and both the effect and the answer must be there without a drain.
  EXPECT_EQ(task.runs_on(), bridge::RunsOn::ui_thread);
  task(probe.answer);
  EXPECT_EQ(platform.queued(), 0u);  // no second hop
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
}

}  // namespace
}  // namespace wenk::modules::window
