/*
 * Checks how Args reads a command's arguments from a JSON payload as a requested C++ type, which
 * text an unfit argument gives, and that an Answer is delivered once. error_of turns the ArgError
 * thrown by get into its text, and RecordingSink keeps the delivered scripts and their windows for
 * comparison.
 */
#include <gtest/gtest.h>

#include "bridge/answer_script.h"
#include "bridge/router.h"
#include "support/decode_error.h"
#include "support/recording.h"

namespace wenk::bridge {
namespace {

template <class T>
std::string error_of(const Args& args, std::string_view name) {
  return testing_support::error_text_of<ArgError>([&] { args.get<T>(name); });
}

TEST(BridgeArgs, Texts) {
  const Json payload = Json::parse(R"({"name":5,"url":"u","port":70000,"flag":"yes"})");
  const Args args("greet", payload);
  EXPECT_EQ(error_of<std::string>(args, "missing"),
            "invalid args `missing` for command `greet`: command greet missing required key missing");
  EXPECT_EQ(error_of<std::string>(args, "name"),
            "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string");
  // 70000 is an integer but exceeds the u16 maximum of 65535, so the text speaks of an invalid
  // value and not of an invalid type.
  EXPECT_EQ(error_of<std::uint16_t>(args, "port"),
            "invalid args `port` for command `greet`: invalid value: integer `70000`, expected u16");
  EXPECT_EQ(error_of<bool>(args, "flag"),
            "invalid args `flag` for command `greet`: invalid type: string \"yes\", expected a boolean");
  // An empty name gets a text of its own, not the one for a missing key.
  EXPECT_EQ(error_of<std::string>(args, ""),
            "invalid args `` for command `greet`: command greet has an argument with no name with a non-optional "
            "value");
  // A payload that is not an object is treated like an object without the key.
  const Json not_object = Json::array();
  EXPECT_EQ(error_of<std::string>(Args("get_code", not_object), "url"),
            "invalid args `url` for command `get_code`: command get_code missing required key url");
}

TEST(BridgeArgs, Values) {
  // u holds the largest 64-bit unsigned value, which neither a signed integer nor a double could
  // carry exactly.
  const Json payload = Json::parse(R"({"s":"x","b":true,"d":1.5,"i":-3,"u":18446744073709551615,"j":{"k":[1]}})");
  const Args args("c", payload);
  EXPECT_EQ(args.get<std::string>("s"), "x");
  EXPECT_TRUE(args.get<bool>("b"));
  EXPECT_EQ(args.get<double>("d"), 1.5);
  EXPECT_EQ(args.get<std::int64_t>("i"), -3);
  EXPECT_EQ(args.get<std::uint64_t>("u"), 18446744073709551615ull);
  EXPECT_EQ(args.get<Json>("j"), Json::parse(R"({"k":[1]})"));
}

// The first answer wins; copies share it.
using testing_support::RecordingSink;

TEST(BridgeAnswer, OnlyTheFirstAnswerIsDelivered) {
  auto sink = std::make_shared<RecordingSink>();
  const Answer answer(sink, 3, 10, 11);
  // Copied before any answer is given, so the copy can learn of the first answer only through
  // shared state.
  const Answer copy = answer;
  EXPECT_FALSE(copy.answered());
  answer.ok(Json("first"));
  copy.fail("second");
  EXPECT_TRUE(copy.answered());
  ASSERT_EQ(sink->scripts.size(), 1u);
  EXPECT_EQ(sink->windows[0], 3u);
  // The script calls id 10, the success id, and nothing is sent for the later failure with id 11.
  EXPECT_EQ(sink->scripts[0], answer_script(10, 11, true, Json("first")));
}

}  // namespace
}  // namespace wenk::bridge
