/*
 * Covers clipboard calls from decoding to answer. A JSON message with a cmd tag and a data payload
 * decodes to WriteText or ReadText, or fails with an exact error text. The fixture registers the
 * module on a router, decodes a wrapped message into a task and runs it against a fake platform,
 * whose clipboard slot keeps the text between calls and can be set to fail.
 */
#include <gtest/gtest.h>

#include "bridge/module_call.h"
#include "modules/clipboard/clipboard_message.h"
#include "modules/clipboard/clipboard_module.h"
#include "support/decode_error.h"
#include "support/fake_platform.h"

namespace wenk::modules::clipboard {
namespace {

using testing::AnswerProbe;
using testing::FakePlatform;
using Json = nlohmann::json;

std::string decode_error(const Json& message) { return testing_support::decode_error_of(decode_clipboard_message, message); }

TEST(ClipboardMessage, DecodeTexts) {
  // For writeText an absent data member and a null one give different errors, while readText
  // refuses a value. An extra member is refused even beside a valid cmd and data.
  const struct {
    Json message;
    std::string text;
  } cases[] = {
      {Json{{"cmd", "writeText"}}, "missing field `data`"},
      {Json{{"cmd", "writeText"}, {"data", nullptr}}, "invalid type: null, expected a string"},
      {Json{{"cmd", "writeText"}, {"data", 5}}, "invalid type: integer `5`, expected a string"},
      {Json{{"cmd", "readText"}, {"data", "x"}}, "invalid type: string \"x\", expected unit"},
      {Json{{"cmd", "writeText"}, {"data", "a"}, {"text", "b"}}, "unknown field `text`, expected one of `cmd`, `data`"},
      {Json{{"cmd", "copy"}, {"data", "a"}}, "unknown variant `copy`, expected one of `writeText`, `readText`"},
      {Json{{"data", "a"}}, "missing field `cmd`"},
      {Json::array(), "invalid type: sequence, expected adjacently tagged enum ClipboardApi"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.message), c.text) << c.message.dump();
}

TEST(ClipboardMessage, DecodesBothCommands) {
  EXPECT_EQ(std::get<WriteText>(decode_clipboard_message({{"cmd", "writeText"}, {"data", ""}})).text, "");
  EXPECT_EQ(std::get<WriteText>(decode_clipboard_message({{"cmd", "writeText"}, {"data", "a\nb"}})).text, "a\nb");
  // readText carries no payload, so a null data member and an absent one decode alike.
  EXPECT_TRUE(std::holds_alternative<ReadText>(decode_clipboard_message({{"cmd", "readText"}, {"data", nullptr}})));
  EXPECT_TRUE(std::holds_alternative<ReadText>(decode_clipboard_message({{"cmd", "readText"}})));
}

class ClipboardModule : public ::testing::Test {
 protected:
  ClipboardModule() { register_clipboard_module(router, platform); }

  // Decodes a Clipboard module call as the dispatcher does and runs its task, which belongs on
  // the user-interface thread (where the clipboard lives).
  AnswerProbe call(const Json& message) {
    AnswerProbe probe;
    const bridge::CallContext caller{1, "main", "quelm://localhost/"};
    const auto task = bridge::decode_module_call(router, caller, {{"module", "Clipboard"}, {"message", message}});
    EXPECT_EQ(task.runs_on(), bridge::RunsOn::ui_thread);
    // Runs the task on the test's own thread. The tests read the script from the returned probe at
    // once, so the answer must have arrived by then.
    task(probe.answer);
    return probe;
  }

  // Both last for one test, so text written by one call can be read by the next without reaching
  // other tests.
  bridge::Router router;
  FakePlatform platform;
};

TEST_F(ClipboardModule, WritesAndReadsText) {
  // With nothing written yet, a read succeeds with null instead of failing or answering an empty
  // string.
  EXPECT_EQ(call({{"cmd", "readText"}, {"data", nullptr}}).script(), AnswerProbe::ok(nullptr));
  EXPECT_EQ(call({{"cmd", "writeText"}, {"data", "héllo"}}).script(), AnswerProbe::ok(nullptr));
  EXPECT_EQ(platform.clipboard_slot.text, std::optional<std::string>("héllo"));
  EXPECT_EQ(call({{"cmd", "readText"}, {"data", nullptr}}).script(), AnswerProbe::ok("héllo"));
}

TEST_F(ClipboardModule, FailuresAnswerTheSystemText) {
  platform.clipboard_slot.write_error = "cannot open display: :9";
  EXPECT_EQ(call({{"cmd", "writeText"}, {"data", "x"}}).script(), AnswerProbe::failed("cannot open display: :9"));
  // A failed write must leave the slot without the new text.
  EXPECT_FALSE(platform.clipboard_slot.text);

  platform.clipboard_slot.read_answer = platform::Clipboard::TextResult(fail("cannot open display: :9"));
  EXPECT_EQ(call({{"cmd", "readText"}, {"data", nullptr}}).script(), AnswerProbe::failed("cannot open display: :9"));
}

}  // namespace
}  // namespace wenk::modules::clipboard
