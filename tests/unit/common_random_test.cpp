// The host's one random source.
#include "common/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace wenk {
namespace {

TEST(Random, HexHasTwoCharactersPerByteAndDrawsDiffer) {
  EXPECT_EQ(random_hex(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string hex = random_hex(30);
    ASSERT_EQ(hex.size(), 60u);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(Random, FillsEveryByteAndNumbersDiffer) {
  // Each of the 64 bytes stays zero in one fill with odds 1/256; in all of eight fills, never.
  std::array<std::uint8_t, 64> touched{};
  for (int round = 0; round < 8; ++round) {
    std::array<std::uint8_t, 64> bytes{};
    random_fill(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) touched[i] |= bytes[i];
  }
  for (std::size_t i = 0; i < touched.size(); ++i) EXPECT_NE(touched[i], 0) << "byte " << i;

  std::set<std::uint32_t> numbers;
  for (int i = 0; i < 64; ++i) numbers.insert(random_u32());
  EXPECT_EQ(numbers.size(), 64u);
}

}  // namespace
}  // namespace wenk
