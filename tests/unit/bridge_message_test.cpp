/*
 * Checks how a page's message text becomes a Message: cmd, both ids and the module name are taken
 * out, and the other members stay as the payload. Failures must name the problem and its line and
 * column without repeating long input. When parsing fails, readable_call_ids makes a second
 * attempt on the same text to find the ids, so the call can still be rejected. Long arrays of
 * bytes are packed into binary values while parsing, and unpack_bytes turns them back for readers
 * that expect plain JSON.
 */
#include <gtest/gtest.h>

#include "bridge/message.h"
#include "support/decode_error.h"

namespace wenk::bridge {
namespace {

// Gives the text of the MessageError that parsing is expected to throw.
std::string error_of(std::string_view text) {
  return testing_support::error_text_of<MessageError>([&] { parse_message(text); });
}

std::string nested(std::size_t levels) {
  // levels counts the message object itself.
  std::string text = R"({"cmd":"x","callback":1,"error":2,"p":)";
  // The object is one level, so levels - 1 arrays go inside it: nested(3) has "p":[[]]. The
  // argument must be at least 1, since 0 would wrap to a huge count.
  text += std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  return text;
}

TEST(BridgeMessage, SplitsKnownMembersFromPayload) {
  // Uses both ends of the id range, 2^64 - 1 and 0, and ends in spaces, a line break and a tab,
  // which are allowed after the object.
  const Message m = parse_message(
      R"({"cmd":"quelm","callback":18446744073709551615,"error":0,"__quelmModule":"Fs","message":{"cmd":"x"},"n":[1]}  )"
      "\n\t");
  EXPECT_EQ(m.cmd, "quelm");
  EXPECT_EQ(m.callback, 18446744073709551615ull);
  EXPECT_EQ(m.error, 0u);
  EXPECT_EQ(m.module, "Fs");
  EXPECT_EQ(m.payload, nlohmann::json::parse(R"({"message":{"cmd":"x"},"n":[1]})"));

  // A null module name counts as none, and it does not stay behind in the payload either.
  const Message plain = parse_message(R"({"cmd":"greet","callback":1,"error":2,"__quelmModule":null})");
  EXPECT_FALSE(plain.module);
  EXPECT_EQ(plain.payload, nlohmann::json::object());
}

TEST(BridgeMessage, MalformedTexts) {
  // A wrong value is reported at its last character, and a missing member at the bracket closing
  // the object. In the fourth row the number is 2^64, one more than fits, so it is read as
  // floating point and refused by type; its 20 digits fill columns 33 to 52.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"x","callback":"1","error":2})", R"(invalid type: string "1", expected u64 at line 1 column 25)"},
      {R"({"cmd":"x","callback":-1,"error":2})", "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {R"({"cmd":"x","callback":1.5,"error":2})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 25"},
      {R"({"cmd":"x","callback":1,"error":18446744073709551616})",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 52"},
      {R"({"cmd":5,"callback":1,"error":2})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"cmd":"x","callback":1,"error":2,"__quelmModule":7})",
       "invalid type: integer `7`, expected a string at line 1 column 51"},
      {R"({"callback":1,"error":2})", "missing field `cmd` at line 1 column 24"},
      {"{\"cmd\":\"x\",\n\"error\":2\n}", "missing field `callback` at line 3 column 1"},
      {R"({"cmd":"x","callback":1})", "missing field `error` at line 1 column 24"},
      {R"([1,2])", "invalid type: sequence, expected a message object at line 1 column 5"},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(error_of(input), text) << input;
}

TEST(BridgeMessage, SyntaxErrorsNameTheProblemAndPosition) {
  const std::string trailing = error_of(R"({"cmd":"x","callback":1,"error":2} x)");
  // The middle of the message is the JSON library's wording, so these checks look for a key phrase
  // and pin only the position.
  EXPECT_NE(trailing.find("expected end of input"), std::string::npos) << trailing;
  EXPECT_TRUE(trailing.ends_with(" at line 1 column 36")) << trailing;

  const std::string surrogate = error_of(R"({"cmd":"\ud800","callback":1,"error":2})");
  EXPECT_NE(surrogate.find("surrogate"), std::string::npos) << surrogate;
  // The escape fills columns 9 to 14; the error falls on column 15, where the second half of the
  // pair should have begun.
  EXPECT_TRUE(surrogate.ends_with(" at line 1 column 15")) << surrogate;

  const std::string bad_utf8 = error_of("{\"cmd\":\"\xff\",\"callback\":1,\"error\":2}");
  EXPECT_NE(bad_utf8.find("ill-formed UTF-8"), std::string::npos) << bad_utf8;

  const std::string overflow = error_of(R"({"cmd":"x","callback":1,"error":2,"n":1e999})");
  EXPECT_NE(overflow.find("number overflow"), std::string::npos) << overflow;
  EXPECT_NE(overflow.find(" at line 1 column "), std::string::npos) << overflow;

  EXPECT_NE(error_of("").find(" at line 1 column 0"), std::string::npos);
  EXPECT_NE(error_of("{\"cmd\":\"x\",\n\"callback\":1,\n\"error\":}").find(" at line 3 column 9"), std::string::npos);
}

TEST(BridgeMessage, DepthLimit) {
  // The limit itself is still accepted; one level more is refused.
  EXPECT_NO_THROW(parse_message(nested(kMaxMessageDepth)));
  EXPECT_TRUE(error_of(nested(kMaxMessageDepth + 1)).starts_with("recursion limit exceeded at line 1 column "));
  // Deep nesting far beyond the limit is refused without exhausting the stack.
  const std::string deep = "{\"a\":" + std::string(1'000'000, '[');
  EXPECT_TRUE(error_of(deep).starts_with("recursion limit exceeded"));
}

TEST(BridgeMessage, LargeStringsStayOutOfErrorTexts) {
  const std::string four_mb(4 * 1024 * 1024, 'a');
  const Message ok = parse_message(R"({"cmd":"x","callback":1,"error":2,"s":")" + four_mb + "\"}");
  // Compared through a reference, so the 4 MB string is not copied out of the payload.
  EXPECT_EQ(ok.payload["s"].get_ref<const std::string&>(), four_mb);
  // Unterminated strings far longer than any quoted token: the error names the position only.
  // Both a plain one and one that ends in an escape, as each takes its own way to the error.
  for (const std::string& tail : {std::string(1024 * 1024, 'a'), std::string(1024 * 1024, 'a') + "\\u12"}) {
    const std::string e = error_of(R"({"cmd":"x","callback":1,"error":2,"s":")" + tail);
    EXPECT_LT(e.size(), 400u) << e.substr(0, 200);
    // The text before the tail is 39 characters long, so the last character read is at 39 plus the
    // tail's size: 1048615 for the plain tail of 1048576.
    EXPECT_TRUE(e.ends_with(" at line 1 column " + std::to_string(39 + tail.size()))) << e.substr(0, 200);
  }
}

}  // namespace
}  // namespace wenk::bridge

namespace wenk::bridge {
namespace {

TEST(BridgeMessage, CallIdsOfUnparsableMessages) {
  struct Case {
    std::string text;
    // Callback id first, then error id; empty where no ids may be reported.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ids;
  };
  // A lone surrogate escape is forgiven, as the first rows show, and so is a missing cmd. In the
  // third row only the first of three escapes is alone, and in the fourth the doubled backslash
  // makes the first ud800 ordinary text. Ids of the wrong type, a missing id, a text cut short and
  // nesting beyond the limit all give nothing.
  const Case cases[] = {
      {R"({"cmd":"greet","name":"a\ud800b","callback":1,"error":2})", std::make_pair(1, 2)},
      {R"({"name":"\udc00","callback":3,"error":4})", std::make_pair(3, 4)},  // lone low, and no cmd
      {R"({"name":"\ud800\ud800\udc00","callback":5,"error":6})", std::make_pair(5, 6)},
      {R"({"name":"\\ud800","x":"\"\ud800","callback":18446744073709551615,"error":0})",
       std::make_pair(18446744073709551615ull, 0)},
      {R"({"cmd":"greet","callback":"1","error":2})", std::nullopt},
      {R"({"cmd":"greet","callback":-1,"error":2})", std::nullopt},
      {R"({"cmd":"greet","callback":1})", std::nullopt},
      {R"({"cmd":"greet","name":"\ud800","callback":1,"error":2)", std::nullopt},  // cut short
      {R"([1,2])", std::nullopt},
      {"{\"callback\":1,\"error\":2,\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto ids = readable_call_ids(c.text);
    // Has to stop the test on a mismatch, because the lines below read both optionals. The printed
    // text is cut, as one case holds 10000 brackets.
    ASSERT_EQ(ids.has_value(), c.ids.has_value()) << c.text.substr(0, 80);
    if (ids) {
      EXPECT_EQ(ids->callback, c.ids->first) << c.text;
      EXPECT_EQ(ids->error, c.ids->second) << c.text;
    }
  }
}

// "[0,1,…]" of n bytes.
std::string byte_list(std::size_t n, int last = -1) {
  std::string out = "[";
  // Counts up and starts again at 0 after 255. A last of 0 or more replaces the final number, so
  // byte_list(4, 256) is [0,1,2,256].
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(i + 1 == n && last >= 0 ? last : i % 256);
  return out + "]";
}

TEST(BridgeMessage, LongByteArraysArePackedAndUnpackBackToTheSameJson) {
  const std::size_t n = kPackedBytesMin;
  // Three arrays must stay unpacked, each for its own reason: one is a number short of the
  // minimum, "mixed" ends in 256, and "neg" starts with -1. As 256 comes last, the whole array has
  // to be seen before it may be packed.
  const std::string text = R"({"cmd":"quelm","callback":1,"error":2,"message":{"contents":)" + byte_list(n) +
                           R"(,"list":[)" + byte_list(n) + "," + byte_list(n - 1) + R"(],"mixed":)" + byte_list(n, 256) +
                           R"(,"neg":)" + byte_list(n, 0).replace(1, 1, "-1") + "}}";
  Message m = parse_message(text);
  // Only arrays of bytes long enough are packed; anything else stays a JSON array.
  std::vector<std::string> packed;
  for (const auto& where : m.packed) packed.push_back(where.to_string());
  EXPECT_EQ(packed, (std::vector<std::string>{"/message/contents", "/message/list/0"}));
  EXPECT_TRUE(m.payload["message"]["contents"].is_binary());
  EXPECT_EQ(m.payload["message"]["contents"].get_binary().size(), n);
  EXPECT_TRUE(m.payload["message"]["list"][1].is_array());
  EXPECT_TRUE(m.payload["message"]["mixed"].is_array());

  Message kept = m;
  // The function names the places to keep packed; the others are unpacked. Without it, as in the
  // next call, nothing stays packed and the list of places is emptied.
  unpack_bytes(kept, [](const nlohmann::json::json_pointer& where) { return where.to_string() == "/message/contents"; });
  EXPECT_TRUE(kept.payload["message"]["contents"].is_binary());
  EXPECT_TRUE(kept.payload["message"]["list"][0].is_array());
  unpack_bytes(m);
  EXPECT_TRUE(m.packed.empty());
  nlohmann::json expected = nlohmann::json::parse(text);
  // Parsing leaves these three out of the payload, so they are removed from the plain reading of
  // the same text before comparing.
  for (auto name : {"cmd", "callback", "error"}) expected.erase(name);
  EXPECT_EQ(m.payload, expected);
}

TEST(BridgeMessage, PackedArraysReadAsSequencesInErrors) {
  // The first 43 characters end with the "a" of "at", which leaves the position out of the
  // comparison.
  EXPECT_EQ(error_of(R"({"cmd":)" + byte_list(kPackedBytesMin) + R"(,"callback":1,"error":2})").substr(0, 43),
            "invalid type: sequence, expected a string a");
  // A cmd of the wrong type does not hide the ids: the call can still be rejected.
  const auto ids = readable_call_ids(R"({"cmd":)" + byte_list(kPackedBytesMin) + R"(,"callback":3,"error":4})");
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->callback, 3u);
}

}  // namespace
}  // namespace wenk::bridge
