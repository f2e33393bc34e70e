/*
 * Checks the random key that prefixes a text and the function that strips it: a matching prefix is
 * cut from the text in place, and on a mismatch the text stays whole.
 */
#include "common/channel_key.h"

#include <gtest/gtest.h>

#include <set>

namespace wenk {
namespace {

TEST(ChannelKey, KeysAreLongHexAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string key = random_channel_key();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    seen.insert(key);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ChannelKey, OnlyTextStartingWithTheKeyPasses) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool passes;
    std::string rest;
  };
  // Doubling the key shows that only the first copy is cut; 31 of its 32 characters, or a final F
  // instead of f, do not pass.
  const Case cases[] = {
      {key + R"({"cmd":"greet"})", true, R"({"cmd":"greet"})"},
      {key, true, ""},
      {key + key, true, key},
      {R"({"cmd":"greet"})", false, R"({"cmd":"greet"})"},
      {key.substr(0, 31), false, key.substr(0, 31)},
      {"1" + key.substr(1) + "x", false, "1" + key.substr(1) + "x"},
      {key.substr(0, 31) + "Fx", false, key.substr(0, 31) + "Fx"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(strip_channel_key(text, key), c.passes) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  std::string text = "anything";
  // An empty key is a prefix of any text, so a plain prefix comparison would accept this.
  EXPECT_FALSE(strip_channel_key(text, "")) << "a window without a key takes nothing";
}

}  // namespace
}  // namespace wenk
