/*
 * Sends createWebview messages through the router to the registered "Window" handler and checks
 * the answer, the config handed to the window creator, and the scripts that the open windows
 * receive. A message is decoded first, then its task runs, and a creator supplied by the fixture
 * records the request and opens a fake window. The fake platform is shared by creator, hub and
 * tests, so a window made by one message counts as open for the next within a test.
 */
#include <gtest/gtest.h>

#include "modules/window/window_message.h"
#include "modules/window/window_module.h"
#include "support/fake_platform.h"

namespace wenk::modules::window {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using testing::FakeWindow;
using Json = nlohmann::json;

Json create(const Json& options) { return Json{{"cmd", "createWebview"}, {"data", {{"options", options}}}}; }

// Stands in for the real scripts with plain text that can be compared whole: an event without a
// source prints "null", and the labels print as a JSON array, such as `windows ["home","main"]`.
bridge::EventScripts list_scripts() {
  bridge::EventScripts s;
  s.deliver = [](const std::string& e, const std::optional<std::string>& src, const Json& p) {
    return "deliver " + e + " " + src.value_or("null") + " " + p.dump();
  };
  s.set_windows = [](const std::vector<std::string>& labels) { return "windows " + Json(labels).dump(); };
  return s;
}

class WindowCreate : public ::testing::Test {
 protected:
  WindowCreate() {
    register_window_module(router, WindowModuleDeps{platform, hub, [this](const WindowConfig& config,
                                                                          const bridge::CallContext& caller) {
                                                      // Recorded before the failure switch is looked at,
                                                      // so an empty `requests` proves that a message was
                                                      // turned down before the creator was called.
                                                      requests.push_back({config, caller.label});
                                                      if (fail_with) return Status(fail(*fail_with));
                                                      platform::WindowOptions options;
                                                      // Only the label reaches the fake platform; the
                                                      // other options are checked on the recorded config.
                                                      options.window.label = config.label;
                                                      auto created = platform.create_window(options, {});
                                                      if (!created) return Status(fail(created.error()));
                                                      return Status();
                                                    }});
  }

  // Gives every outcome as one string. Decode errors are thrown, not answered, so they are caught
  // here and marked "decode: " to keep them apart from the answers that the probe collects.
  std::string run(const FakeWindow& caller, const Json& message) {
    AnswerProbe probe;
    try {
      const auto task =
          router.modules().at("Window")(bridge::CallContext{caller.id(), caller.label(), caller.url}, message);
      task(probe.answer);
    } catch (const decode::DecodeError& e) {
      return std::string("decode: ") + e.what();
    }
    // Has to come before the script is read, so that work left on the platform's queue is done by
    // then.
    platform.drain();
    return probe.script();
  }

  struct Request {
    WindowConfig config;
    std::string caller;
  };
  std::vector<Request> requests;
  // When set, the creator fails with this text and opens no window.
  std::optional<std::string> fail_with;
  bridge::Router router;
  // Members are built in the order they are declared: the hub and `home` below both use the
  // platform, so it must stay above them.
  FakePlatform platform;
  bridge::EventHub hub{platform, std::make_shared<testing::WindowEvalSink>(platform), list_scripts()};
  FakeWindow& home = platform.add_window("home");
};

TEST_F(WindowCreate, EmptyOptionsGiveTheDefaultsAndNotifyTheOthers) {
  EXPECT_EQ(run(home, create(Json::object())), AnswerProbe::ok(nullptr));
  ASSERT_EQ(requests.size(), 1u);
  const auto& config = requests[0].config;
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, "index.html");
  EXPECT_EQ(config.width, 800);
  EXPECT_EQ(config.height, 600);
  EXPECT_EQ(config.title, "Quelm App");
  EXPECT_EQ(requests[0].caller, "home");
  // The creator's window hears the new label list first and the event second. The new window gets
  // the list, which already includes itself, but not the event about its own creation.
  EXPECT_EQ(home.scripts, (std::vector<std::string>{R"(windows ["home","main"])",
                                                    R"(deliver quelm://window-created null {"label":"main"})"}));
  EXPECT_EQ(platform.fake("main")->scripts, std::vector<std::string>{R"(windows ["home","main"])"});
}

TEST_F(WindowCreate, LabelInUse) {
  EXPECT_EQ(run(home, create(Json{{"label", "home"}})),
            AnswerProbe::failed("a window with label `home` already exists"));
  EXPECT_TRUE(requests.empty());
}

// A space or a dot is refused before the creator runs, while letters outside ASCII count as
// alphanumeric. The final count of two therefore covers just the accepted labels.
TEST_F(WindowCreate, LabelRule) {
  const std::string bad =
      "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
  EXPECT_EQ(run(home, create(Json{{"label", "my window"}})), AnswerProbe::failed(bad));
  EXPECT_EQ(run(home, create(Json{{"label", "a.b"}})), AnswerProbe::failed(bad));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(run(home, create(Json{{"label", "w-1/a:b_c"}})), AnswerProbe::ok(nullptr));
  EXPECT_EQ(run(home, create(Json{{"label", "窗口2"}})), AnswerProbe::ok(nullptr));
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(WindowCreate, WindowSystemFailure) {
  fail_with = "failed to create window";
  EXPECT_EQ(run(home, create(Json{{"label", "child"}})), AnswerProbe::failed("runtime error: failed to create window"));
  EXPECT_EQ(home.scripts.size(), 0u);  // nobody is told of a window that does not exist
}

TEST_F(WindowCreate, OptionsDecodeFailuresKeepTheirText) {
  // rfind with position 0 tests for a prefix, which leaves the list of known fields after it
  // unchecked.
  EXPECT_EQ(run(home, create(Json{{"colour", "red"}})).rfind("decode: unknown field `colour`, expected one of ", 0), 0u);
  EXPECT_EQ(run(home, Json{{"cmd", "createWebview"}, {"data", Json::object()}}), "decode: missing field `options`");
  // The two spellings are different JSON keys, so both arrive, but they name one field; the error
  // uses the camel-case name.
  EXPECT_EQ(run(home, create(Json{{"alwaysOnTop", true}, {"always-on-top", true}})),
            "decode: duplicate field `alwaysOnTop`");
}

// The labels differ because window "a" is still open when the second message runs, and a repeated
// label would be refused.
TEST_F(WindowCreate, AliasesReachTheCreator) {
  run(home, create(Json{{"label", "a"}, {"always-on-top", true}}));
  run(home, create(Json{{"label", "b"}, {"alwaysOnTop", true}}));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].config.alwaysOnTop);
  EXPECT_TRUE(requests[1].config.alwaysOnTop);
}

}  // namespace
}  // namespace wenk::modules::window
