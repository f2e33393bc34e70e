/*
 * Checks two text forms of bytes: base64 appended to a string and decoded again, and answers that
 * carry their bytes as base64 between semicolons until plain_json() turns them into an array of
 * numbers.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/byte_text.h"
#include "bridge/router.h"

namespace wenk::bridge {
namespace {

TEST(BridgeByteText, Base64RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& [bytes, text] : cases) {
    // Starting from "x" shows that encoding appends and keeps what the string already held.
    std::string out = "x";
    append_base64(out, bytes);
    EXPECT_EQ(out, "x" + text);
    EXPECT_EQ(decode_base64(text), bytes);
  }
  // These lengths leave 2, 0 and 1 bytes after the whole groups of three, so each padding case
  // occurs.
  for (std::size_t n : {254u, 255u, 256u}) {
    std::string text;
    append_base64(text, all.substr(0, n));
    EXPECT_EQ(text.size(), base64_length(n));
    EXPECT_EQ(decode_base64(text), all.substr(0, n));
  }
  EXPECT_FALSE(decode_base64("Zg="));
  EXPECT_FALSE(decode_base64("Z;=="));
}

// The form with bytes reads back as the value pages get: the bytes as an array of numbers, whole
// or as the last member of the object.
TEST(BridgeByteText, AnswersWithBytesReadAsPlainJson) {
  const std::string bytes("\x00\x07\xff", 3);
  const AnswerText whole = AnswerText::with_bytes(bytes);
  EXPECT_TRUE(whole.has_bytes());
  // 00 07 ff splits into the 6-bit values 0, 0, 31 and 63, which base64 writes as AAf/.
  EXPECT_EQ(whole.text(), ";;AAf/;");
  EXPECT_EQ(whole.plain_json(), "[0,7,255]");
  const AnswerText member = AnswerText::with_bytes(bytes, R"({"status":200,"url":"a;b"})", "data");
  EXPECT_EQ(member.plain_json(), R"({"status":200,"url":"a;b","data":[0,7,255]})");
  EXPECT_EQ(AnswerText::with_bytes("", "{}", "data").plain_json(), R"({"data":[]})");
  const AnswerText plain(std::string("[1]"));
  EXPECT_FALSE(plain.has_bytes());
  EXPECT_EQ(plain.plain_json(), "[1]");
}

}  // namespace
}  // namespace wenk::bridge
