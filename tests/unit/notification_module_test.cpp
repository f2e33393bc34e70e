/*
 * Checks the Notification module from the page's message to the notification handed to the
 * desktop. Tables and direct calls cover the pure steps: decoding the message, cutting text,
 * choosing icons and escaping markup. The fixture covers the whole path: it registers the module
 * with a router, decodes a call into a task and runs it against a fake platform, which records
 * what was shown while a probe holds the answer. Registration has to come before the first call is
 * decoded, and the fixture's constructor sees to that.
 */
#include <gtest/gtest.h>

#include "bridge/module_call.h"
#include "modules/notification/notification_message.h"
#include "modules/notification/notification_module.h"
#include "modules/notification/notification_text.h"
#include "platform/notification_markup.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"
#include "support/module_call.h"

namespace wenk::modules::notification {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using Json = nlohmann::json;

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_notification_message, message); }

// The page sees these texts as they stand, so they are compared in full. A missing title is
// reported whether or not the other options are there, and a message that is not an object fails
// before any field is looked for.
TEST(NotificationMessage, DecodeTexts) {
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {Json{{"cmd", "notification"}}, "missing field `options`"},
      {Json{{"cmd", "notification"}, {"options", Json::object()}}, "missing field `title`"},
      {Json{{"cmd", "notification"}, {"options", {{"body", "b"}}}}, "missing field `title`"},
      {Json{{"cmd", "notification"}, {"options", {{"title", 5}}}}, "invalid type: integer `5`, expected a string"},
      {Json{{"cmd", "notification"}, {"options", {{"title", "t"}, {"body", true}}}},
       "invalid type: boolean `true`, expected a string"},
      {Json{{"cmd", "notification"}, {"options", {{"title", "t"}, {"icon", Json::array()}}}},
       "invalid type: sequence, expected a string"},
      {Json{{"cmd", "notification"}, {"options", "t"}},
       "invalid type: string \"t\", expected struct NotificationOptions"},
      {Json{{"cmd", "toast"}},
       "unknown variant `toast`, expected one of `notification`, `requestNotificationPermission`, "
       "`isNotificationPermissionGranted`"},
      {Json{{"options", {{"title", "t"}}}}, "missing field `cmd`"},
      {Json("notification"), "invalid type: string \"notification\", expected internally tagged enum NotificationApi"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

TEST(NotificationMessage, DecodesOptions) {
  // `std::get` throws if the message was decoded as another command, so the kind is checked too.
  // The unknown field `tag` is ignored.
  const auto full = std::get<ShowNotification>(decode_notification_message(
      {{"cmd", "notification"}, {"options", {{"title", "T"}, {"body", "B"}, {"icon", "/i.png"}, {"tag", 1}}}}));
  EXPECT_EQ(full.options.title, "T");
  EXPECT_EQ(full.options.body, std::optional<std::string>("B"));
  EXPECT_EQ(full.options.icon, std::optional<std::string>("/i.png"));

  // A null body counts as an absent one, while an empty title is accepted: the title has to be
  // present, not filled.
  const auto bare = std::get<ShowNotification>(decode_notification_message(
      {{"cmd", "notification"}, {"options", {{"title", ""}, {"body", nullptr}}}}));
  EXPECT_EQ(bare.options.title, "");
  EXPECT_FALSE(bare.options.body);
  EXPECT_FALSE(bare.options.icon);
}

class NotificationModule : public ::testing::Test {
 protected:
  // The router and the platform are declared further down but are built before this body runs, so
  // both are ready to be passed on.
  NotificationModule() { register_notification_module(router, platform, "org.example.app"); }

  // Decodes a Notification module call as the dispatcher does and runs its task.
  AnswerProbe call(const Json& message) {
    // The task runs at once on the test's thread, so the probe can be read as soon as this
    // returns.
    AnswerProbe probe;
    const bridge::CallContext caller{1, "main", "quelm://localhost/"};
    const auto task = bridge::decode_module_call(router, caller, {{"module", "Notification"}, {"message", message}});
    EXPECT_EQ(task.runs_on(), bridge::RunsOn::ui_thread);  // the bus calls belong there
    task(probe.answer);
    return probe;
  }

  bridge::Router router;
  FakePlatform platform;
};

TEST_F(NotificationModule, ShowsOnTheUserInterfaceThreadAttributedToTheProgram) {
  const auto probe =
      call({{"cmd", "notification"}, {"options", {{"title", "Mail"}, {"body", "2 new"}, {"icon", "mail-unread"}}}});
  ASSERT_EQ(platform.notifications.shown.size(), 1u);
  const auto& shown = platform.notifications.shown[0];
  // The name comes from the registration and not from the message, so a page cannot choose whom
  // the notification is shown for.
  EXPECT_EQ(shown.app_name, "org.example.app");
  EXPECT_EQ(shown.title, "Mail");
  EXPECT_EQ(shown.body, std::optional<std::string>("2 new"));
  EXPECT_EQ(shown.icon, std::optional<std::string>("mail-unread"));
  EXPECT_EQ(probe.script(), AnswerProbe::ok(nullptr));
}

TEST_F(NotificationModule, TitleAndBodyAreCutAtACharacterBoundaryAndStrangeIconsDropped) {
  // 'é' is two bytes and '€' three: neither fits whole at the bound, so the cut comes before it.
  const std::string title = std::string(kMaxTextBytes - 1, 't') + "é";
  // One byte and `kMaxTextBytes - 2` more leave room for a single byte, and the three-byte
  // character needs three. The text behind it goes as well, even though its letters would fit.
  const std::string body = "b" + std::string(kMaxTextBytes - 2, 'x') + "€tail";
  call({{"cmd", "notification"}, {"options", {{"title", title}, {"body", body}, {"icon", "https://evil.test/i.png"}}}});
  ASSERT_EQ(platform.notifications.shown.size(), 1u);
  const auto& shown = platform.notifications.shown[0];
  EXPECT_EQ(shown.title, std::string(kMaxTextBytes - 1, 't'));
  EXPECT_EQ(shown.body, "b" + std::string(kMaxTextBytes - 2, 'x'));
  // An unsuitable icon is left out and the notification is still shown, without an error.
  EXPECT_FALSE(shown.icon);
}

// The bound counts bytes, not characters. "aé" is three bytes, so with a bound of 2 just "a" is
// left and with 3 all of it. The emoji takes four bytes after the "a", so it needs a bound of 5. A
// zero byte counts like any other and does not end the text.
TEST(NotificationText, CutsWholeCharactersOnly) {
  const struct {
    std::string text;
    std::size_t max;
    std::string kept;
  } cases[] = {
      {"abc", 3, "abc"},         {"abcd", 3, "abc"},     {"", 0, ""},
      {"aé", 2, "a"},            {"aé", 3, "aé"},        {"€", 2, ""},
      {"a\U0001F600", 4, "a"},   {"a\U0001F600b", 5, "a\U0001F600"},
      {std::string("a\0b", 3), 2, std::string("a\0", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_at_character(c.text, c.max), c.kept) << c.text << " / " << c.max;
}

// Kept are absolute paths and plain theme names. URLs, relative paths, a bare "/", names with a
// space or with a leading dot or dash, text with a zero byte, and overlong values are dropped.
TEST(NotificationText, IconsAreLocalPathsOrThemeNames) {
  const struct {
    std::string icon;
    bool kept;
  } cases[] = {
      {"/usr/share/icons/a b.png", true},
      {"mail-unread", true},
      {"org.example.App", true},
      {"dialog_information", true},
      {"https://evil.test/i.png", false},
      {"file:///etc/passwd", false},
      {"smb://host/share/i.png", false},
      {"../icons/i.png", false},
      {"icons/i.png", false},
      {".hidden", false},
      {"-flag", false},
      {"", false},
      {"/", false},
      {std::string("/a\0b", 4), false},
      {"/" + std::string(5000, 'a'), false},
      {std::string(300, 'a'), false},
      {"name with space", false},
  };
  for (const auto& c : cases) {
    // An icon that is kept comes back unchanged. The shortened text keeps the 5000-character row
    // from flooding a failure message.
    EXPECT_EQ(desktop_icon(c.icon), c.kept ? std::optional<std::string>(c.icon) : std::nullopt) << c.icon.substr(0, 40);
  }
}

// Escapes `&`, `<` and `>` and leaves quotes alone. An entity already in the text is not
// recognised as one: `&amp;` becomes `&amp;amp;`, so the reader sees what the page sent.
TEST(NotificationMarkup, BodyShowsAsSent) {
  EXPECT_EQ(platform::escape_body_markup("<a href=\"file:///x\">A & B</a> <img src=x>"),
            "&lt;a href=\"file:///x\"&gt;A &amp; B&lt;/a&gt; &lt;img src=x&gt;");
  EXPECT_EQ(platform::escape_body_markup("&amp; stays visible as typed"), "&amp;amp; stays visible as typed");
  EXPECT_EQ(platform::escape_body_markup("plain ✓ 世界"), "plain ✓ 世界");
}

TEST_F(NotificationModule, PermissionIsGrantedWithoutAsking) {
  EXPECT_EQ(call({{"cmd", "requestNotificationPermission"}}).script(), AnswerProbe::ok("granted"));
  EXPECT_EQ(call({{"cmd", "isNotificationPermissionGranted"}}).script(), AnswerProbe::ok(true));
  // Nothing is queued on the platform and nothing is shown: both commands are answered directly.
  EXPECT_EQ(platform.queued(), 0u);
  EXPECT_TRUE(platform.notifications.shown.empty());
}

// The command names differ from the module's name in their first letter, so `Notification` is
// unknown, but it gets this text and not the "unknown variant" one that `toast` gets from the
// decoder.
TEST_F(NotificationModule, UnknownCommandNamedLikeTheModuleIsTheNotEnabledText) {
  EXPECT_EQ(testing_support::module_answer(router, "Notification", {{"cmd", "Notification"}}),
            AnswerProbe::failed(
                "The `Notification` module is not enabled. You must enable one of its APIs in the allowlist."));
}

}  // namespace
}  // namespace wenk::modules::notification
