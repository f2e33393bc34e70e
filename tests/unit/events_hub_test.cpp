/*
 * Drives an EventHub on a fake platform and compares the scripts that each fake window was asked
 * to evaluate. Listening evaluates a registration script and adds a record of the listening
 * window, the label it listens to and the event. Window events are delivered according to those
 * records, whereas emits and window-created notices ignore them. Because listening itself leaves a
 * script behind, many tests clear the script lists before the step they check. Readable text
 * replaces the real page scripts except in the last test, which uses the hub's defaults.
 */
#include <gtest/gtest.h>

#include "bridge/event_hub.h"
#include "bridge/event_scripts.h"
#include "support/fake_platform.h"

namespace wenk::bridge {
namespace {

using testing::FakePlatform;
using testing::FakeWindow;
using Json = nlohmann::json;

// Readable stand-ins for the page scripts, so tests see what went where.
EventScripts readable_scripts() {
  EventScripts s;
  s.deliver = [](const std::string& event, const std::optional<std::string>& source, const Json& payload) {
    return "deliver " + event + " from " + source.value_or("null") + " " + payload.dump();
  };
  s.listen = [](const std::string& event, const std::optional<std::string>& label, ListenerId id,
                std::uint64_t handler) {
    return "listen " + event + " " + label.value_or("null") + " " + std::to_string(id) + " _" +
           std::to_string(handler);
  };
  s.unlisten = [](const std::string& event, ListenerId id) { return "unlisten " + event + " " + std::to_string(id); };
  s.set_windows = [](const std::vector<std::string>& labels) { return "windows " + Json(labels).dump(); };
  s.remove_window = [](const std::string& label) { return "remove " + label; };
  return s;
}

// The hub and its sink both take platform, so it must be declared first. Windows can be added
// after the hub is built, because it finds them through the platform.
class EventHubTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  EventHub hub{platform, std::make_shared<testing::WindowEvalSink>(platform), readable_scripts()};
  FakeWindow& main = platform.add_window("main");
  FakeWindow& other = platform.add_window("other");
};

TEST_F(EventHubTest, ListenEvaluatesRegistrationThenRecords) {
  // The last two arguments are the listener id and the page's handler number.
  ASSERT_TRUE(hub.listen(main.id(), "main", "quelm://resize", 42, 7));
  EXPECT_EQ(main.scripts, std::vector<std::string>{"listen quelm://resize main 42 _7"});
  // The arguments are the listening window, the label listened to and the event. A record for a
  // label does not answer a query without one.
  EXPECT_TRUE(hub.records().has("main", "main", "quelm://resize"));
  EXPECT_FALSE(hub.records().has("main", std::nullopt, "quelm://resize"));
  EXPECT_FALSE(hub.records().has("other", "main", "quelm://resize"));
}

// No window has the id 999, so there is nowhere to evaluate the registration, and a record without
// a page listener behind it must not appear.
TEST_F(EventHubTest, ListenInAGoneWindowAddsNoRecord) {
  EXPECT_FALSE(hub.listen(999, std::nullopt, "ping", 1, 1));
  EXPECT_FALSE(hub.records().has("main", std::nullopt, "ping"));
}

TEST_F(EventHubTest, UnlistenDropsTheIdAndEmptyKeys) {
  hub.listen(main.id(), std::nullopt, "ping", 1, 10);
  hub.listen(main.id(), std::nullopt, "ping", 2, 11);
  hub.listen(main.id(), "other", "ping", 3, 12);
  // Unlisten is not told which label was listened to; the listener id finds the record. Ids 1 and
  // 2 share one key, so the key outlives the removal of the first.
  hub.unlisten(main.id(), "main", "ping", 1);
  EXPECT_TRUE(hub.records().has("main", std::nullopt, "ping"));
  hub.unlisten(main.id(), "main", "ping", 2);
  EXPECT_FALSE(hub.records().has("main", std::nullopt, "ping"));
  EXPECT_TRUE(hub.records().has("main", "other", "ping"));
  // Listener 3 was recorded under the label "other", yet it is found although the call passes
  // "main", the label of the window that listens.
  hub.unlisten(main.id(), "main", "ping", 3);
  EXPECT_FALSE(hub.records().has("main", "other", "ping"));
  EXPECT_EQ(main.scripts.back(), "unlisten ping 3");
}

// The id alone is not enough: listener 1 exists, but under another event name, so its record
// stays.
TEST_F(EventHubTest, UnlistenOfAnotherEventNameKeepsTheRecord) {
  hub.listen(main.id(), std::nullopt, "ping", 1, 10);
  hub.unlisten(main.id(), "main", "pong", 1);
  EXPECT_TRUE(hub.records().has("main", std::nullopt, "ping"));
}

TEST_F(EventHubTest, WindowEventsReachOnlyRecordedWindows) {
  auto& third = platform.add_window("third");
  hub.listen(other.id(), std::nullopt, "quelm://resize", 1, 1);  // global listener
  hub.listen(third.id(), "other", "quelm://resize", 2, 2);      // listens to another window
  other.scripts.clear();
  third.scripts.clear();

  // The pair is width, then height. The JSON library sorts object keys, which is why height comes
  // first in the expected text.
  hub.window_events("main").on_resized({1024, 768});
  EXPECT_TRUE(main.scripts.empty());  // no record, no script
  EXPECT_EQ(other.scripts, std::vector<std::string>{R"(deliver quelm://resize from main {"height":768,"width":1024})"});
  EXPECT_TRUE(third.scripts.empty());  // its record names "other", not "main"

  hub.window_events("other").on_resized({1, 2});
  EXPECT_EQ(third.scripts, std::vector<std::string>{R"(deliver quelm://resize from other {"height":2,"width":1})"});
}

TEST_F(EventHubTest, WindowEventPayloads) {
  hub.listen(other.id(), std::nullopt, "quelm://move", 1, 1);
  hub.listen(other.id(), std::nullopt, "quelm://focus", 2, 1);
  hub.listen(other.id(), std::nullopt, "quelm://blur", 3, 1);
  hub.listen(other.id(), std::nullopt, "quelm://scale-change", 4, 1);
  hub.listen(other.id(), std::nullopt, "quelm://theme-changed", 5, 1);
  hub.listen(other.id(), std::nullopt, "quelm://file-drop-hover", 6, 1);
  hub.listen(other.id(), std::nullopt, "quelm://file-drop-cancelled", 7, 1);
  other.scripts.clear();
  // One set of callbacks serves any number of events, and its label becomes the source of each
  // delivery.
  auto events = hub.window_events("main");
  events.on_moved({-5, 20});
  // One callback feeds two events: true is sent as focus and false as blur, both without a
  // payload.
  events.on_focus_changed(true);
  events.on_focus_changed(false);
  events.on_scale_changed(1.5, {300, 200});
  events.on_theme_changed(platform::Theme::Dark);
  events.on_file_drop_hover({"/tmp/a b.txt"});
  events.on_file_drop_cancelled();
  EXPECT_EQ(other.scripts, (std::vector<std::string>{
                               R"(deliver quelm://move from main {"x":-5,"y":20})",
                               "deliver quelm://focus from main null",
                               "deliver quelm://blur from main null",
                               R"(deliver quelm://scale-change from main {"scaleFactor":1.5,"size":{"height":200,"width":300}})",
                               R"(deliver quelm://theme-changed from main "dark")",
                               R"(deliver quelm://file-drop-hover from main ["/tmp/a b.txt"])",
                               "deliver quelm://file-drop-cancelled from main null",
                           }));
}

// The callback returns true when the window may close. Only a record made by the window itself
// under its own label holds it open, since such a page has taken over the decision to close.
TEST_F(EventHubTest, CloseIsCancelledOnlyByTheWindowsOwnLabelledRecord) {
  auto events = hub.window_events("main");
  EXPECT_TRUE(events.on_close_requested());

  hub.listen(main.id(), std::nullopt, "quelm://close-requested", 1, 1);  // global listener
  EXPECT_TRUE(events.on_close_requested());
  EXPECT_EQ(main.scripts.back(), "deliver quelm://close-requested from main null");

  // Other windows may watch main's close request, but they only hear of it and cannot stop it.
  hub.listen(other.id(), "main", "quelm://close-requested", 2, 1);  // another window's handle of main
  EXPECT_TRUE(events.on_close_requested());
  EXPECT_EQ(other.scripts.back(), "deliver quelm://close-requested from main null");

  hub.listen(main.id(), "main", "quelm://close-requested", 3, 1);  // main's own handle
  main.scripts.clear();
  // Main now has two matching records, the global one and its own, yet the event is delivered to
  // it just once.
  EXPECT_FALSE(events.on_close_requested());
  EXPECT_EQ(main.scripts, std::vector<std::string>{"deliver quelm://close-requested from main null"});

  // With its own record gone, the two remaining listeners no longer keep the window open.
  hub.unlisten(main.id(), "main", "quelm://close-requested", 3);
  EXPECT_TRUE(events.on_close_requested());
}

TEST_F(EventHubTest, DestroyedEmitsThenUpdatesWindowListsAndForgetsRecords) {
  auto& third = platform.add_window("third");
  hub.listen(other.id(), std::nullopt, "quelm://destroyed", 1, 1);
  hub.listen(main.id(), std::nullopt, "ping", 2, 1);
  other.scripts.clear();
  third.scripts.clear();
  main.scripts.clear();

  // The hub is told directly while the platform still has the window, so main's empty script list
  // shows that the hub skips the destroyed window itself. The third window has no listener and
  // gets only the list update, whereas the other window hears the event first.
  hub.destroyed("main");
  EXPECT_TRUE(main.scripts.empty());
  EXPECT_EQ(other.scripts, (std::vector<std::string>{"deliver quelm://destroyed from main null", "remove main"}));
  EXPECT_EQ(third.scripts, std::vector<std::string>{"remove main"});
  EXPECT_FALSE(hub.records().has("main", std::nullopt, "ping"));
}

TEST_F(EventHubTest, DestroyedCallbackFiresWhenTheWindowCloses) {
  platform::WindowOptions options;
  options.window.label = "child";
  // The label is given twice, in the options and to window_events; they must agree, because
  // records are kept by label and the close has to clear those of this window.
  auto created = platform.create_window(options, hub.window_events("child"));
  // Stops the test here on failure, because the result is dereferenced next.
  ASSERT_TRUE(created);
  platform::Window* child = *created;
  hub.listen(child->id(), std::nullopt, "ping", 5, 1);
  child->close();
  EXPECT_EQ(main.scripts.back(), "remove child");
  EXPECT_FALSE(hub.records().has("child", std::nullopt, "ping"));
}

TEST_F(EventHubTest, WindowCreatedUpdatesEveryListThenNotifiesTheOthers) {
  hub.listen(main.id(), "somebody", "quelm://window-created", 1, 1);  // records are not consulted
  main.scripts.clear();
  // The window must be in the platform before the hub is notified, since the label list is taken
  // from there.
  auto& created = platform.add_window("new");
  hub.window_created("new");
  const std::string list = R"(windows ["main","other","new"])";
  // The list comes first, so a page that reacts to the event already knows the new window. The new
  // window gets the list but no notice of its own creation.
  EXPECT_EQ(main.scripts, (std::vector<std::string>{list, R"(deliver quelm://window-created from null {"label":"new"})"}));
  EXPECT_EQ(other.scripts, (std::vector<std::string>{list, R"(deliver quelm://window-created from null {"label":"new"})"}));
  EXPECT_EQ(created.scripts, std::vector<std::string>{list});
}

TEST_F(EventHubTest, EmitsPickTargetsByLabelNotByRecords) {
  // Nobody has listened to this event; the target label alone brings the script to the window.
  hub.emit_to("other", "ping", "main", Json{{"n", 1}});
  EXPECT_TRUE(main.scripts.empty());
  EXPECT_EQ(other.scripts, std::vector<std::string>{R"(deliver ping from main {"n":1})"});
  hub.emit_to("nobody", "ping", "main", nullptr);  // no window, no delivery
  hub.emit_all("", std::nullopt, nullptr);
  // The first null is the absent source and the second is the JSON payload.
  EXPECT_EQ(main.scripts, std::vector<std::string>{"deliver  from null null"});
  EXPECT_EQ(other.scripts.back(), "deliver  from null null");
}

TEST_F(EventHubTest, EmitsFromWorkersWaitForTheUiThread) {
  // Off the main thread the hub may only queue the script, so nothing reaches the window until the
  // queue is drained.
  platform.main_thread = false;
  hub.emit_all("ping", "main", 1);
  EXPECT_TRUE(main.scripts.empty());
  platform.main_thread = true;
  platform.drain();
  EXPECT_EQ(main.scripts, std::vector<std::string>{"deliver ping from main 1"});
}

TEST_F(EventHubTest, FileDropGrantsBeforeTheEvent) {
  std::vector<std::string> order;
  hub.add_file_drop_hook([&](const std::vector<std::string>& paths) {
    order.push_back("grant " + Json(paths).dump());
    EXPECT_TRUE(other.scripts.empty());  // the page hears of the drop only after the grant
  });
  hub.listen(other.id(), "main", "quelm://file-drop", 1, 1);
  // Removes the registration script; otherwise the hook's check that nothing has been delivered
  // yet would fail.
  other.scripts.clear();
  hub.window_events("main").on_file_drop({"/home/u/a.txt", "/home/u/dir"});
  EXPECT_EQ(order, std::vector<std::string>{R"(grant ["/home/u/a.txt","/home/u/dir"])"});
  EXPECT_EQ(other.scripts, std::vector<std::string>{R"(deliver quelm://file-drop from main ["/home/u/a.txt","/home/u/dir"])"});
}

TEST(EventHubPageScripts, DefaultHubEvaluatesThePageSideScripts) {
  FakePlatform platform;
  // Leaving out the third argument selects the real page scripts. The expected values are built
  // with the same script functions, so this test checks which script is sent, with what arguments
  // and in what order, not the script text.
  EventHub hub(platform, std::make_shared<testing::WindowEvalSink>(platform));
  auto& main = platform.add_window("main");
  auto& other = platform.add_window("other");
  ASSERT_TRUE(hub.listen(main.id(), "other", "quelm://move", 12, 34));
  hub.unlisten(main.id(), "main", "quelm://move", 12);
  hub.emit_to("main", "ping", "other", Json{{"a", 1}});
  hub.destroyed("other");
  EXPECT_EQ(main.scripts, (std::vector<std::string>{
                              listener_registration_script("quelm://move", "other", 12, 34),
                              listener_unregistration_script("quelm://move", 12),
                              event_delivery_script("ping", "other", Json{{"a", 1}}),
                              metadata_removal_script("other"),
                          }));
  other.scripts.clear();
  // The platform still has the other window, because the hub only took note of its destruction, so
  // both labels are in the list.
  hub.window_created("main");
  EXPECT_EQ(other.scripts, (std::vector<std::string>{
                               metadata_update_script({"main", "other"}),
                               event_delivery_script("quelm://window-created", std::nullopt, Json{{"label", "main"}}),
                           }));
}

}  // namespace
}  // namespace wenk::bridge
