// Range headers of the local file scheme: parsing against a length, and the answer they lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/byte_range.h"

namespace wenk::web {
namespace {

using Outcome = ParsedRanges::Outcome;
using Kind = RangePlan::Kind;

// Expected ranges are a start and a length, not two positions: "0-1" becomes {0, 2}, and "3-100"
// in 10 bytes becomes {3, 7}. Empty items are passed over, so "bytes=" gives an empty list and
// still counts as Ranges. Unsatisfiable is the result when items were well formed but none of them
// reaches into the file. Numbers up to 2^64 - 1 are accepted, and one more makes the value
// unparsable.
TEST(WebByteRange, ParsesItemsInOrder) {
  const struct {
    const char* value;
    std::uint64_t length;
    ParsedRanges expected;
  } cases[] = {
      {"", 10, {Outcome::Ranges, {}}},
      {"bytes=", 10, {Outcome::Ranges, {}}},
      {"bytes=0-1", 10, {Outcome::Ranges, {{0, 2}}}},
      {"bytes=0-", 5000000, {Outcome::Ranges, {{0, 5000000}}}},
      {"bytes=3-100", 10, {Outcome::Ranges, {{3, 7}}}},            // last position cut to L - 1
      {"bytes=-500", 300, {Outcome::Ranges, {{0, 300}}}},          // suffix longer than the file
      {"bytes=-3", 10, {Outcome::Ranges, {{7, 3}}}},
      {"bytes=0-1, 4-5", 10, {Outcome::Ranges, {{0, 2}, {4, 2}}}},
      {"bytes= 4-5 ,\t0-1,,", 10, {Outcome::Ranges, {{4, 2}, {0, 2}}}},
      {"bytes=0-5,2-3", 10, {Outcome::Ranges, {{0, 6}, {2, 2}}}},  // overlaps kept as given
      {"bytes= 1 - 2 ", 10, {Outcome::Ranges, {{1, 2}}}},
      {"bytes=100-,2-3", 50, {Outcome::Ranges, {{2, 2}}}},         // the unsatisfiable item is skipped
      {"bytes=-0,1-1", 50, {Outcome::Ranges, {{1, 1}}}},
      {"bytes=100-", 50, {Outcome::Unsatisfiable, {}}},
      {"bytes=-0", 50, {Outcome::Unsatisfiable, {}}},
      {"bytes=50-60", 50, {Outcome::Unsatisfiable, {}}},
      {"bytes=100-1", 50, {Outcome::Unsatisfiable, {}}},  // past the end is decided before the order
      {"items=0-1", 50, {Outcome::Unparsable, {}}},
      {"Bytes=0-1", 50, {Outcome::Unparsable, {}}},
      {" bytes=0-1", 50, {Outcome::Unparsable, {}}},
      {"bytes=5-1", 50, {Outcome::Unparsable, {}}},
      {"bytes=5", 50, {Outcome::Unparsable, {}}},
      {"bytes=-", 50, {Outcome::Unparsable, {}}},
      {"bytes=--5", 50, {Outcome::Unparsable, {}}},
      {"bytes=+1-2", 50, {Outcome::Unparsable, {}}},
      {"bytes=1 2-3", 50, {Outcome::Unparsable, {}}},
      {"bytes=0-1,x", 50, {Outcome::Unparsable, {}}},
      {"bytes=100-,5-1", 50, {Outcome::Unparsable, {}}},           // one bad item spoils the value
      {"bytes=18446744073709551615-", 50, {Outcome::Unsatisfiable, {}}},
      {"bytes=18446744073709551616-", 50, {Outcome::Unparsable, {}}},  // 2^64
      {"bytes=0-18446744073709551616", 50, {Outcome::Unparsable, {}}},
      {"bytes=-18446744073709551615", 50, {Outcome::Ranges, {{0, 50}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_byte_ranges(c.value, c.length), c.expected) << c.value;
}

// Parts here are first and last positions, both included, unlike the start and length pairs of the
// parser: "2-2" is planned as {2, 2}. Both the unsatisfiable and the unparsable outcome end as
// NotSatisfiable.
TEST(WebByteRange, PlansTheAnswer) {
  const struct {
    // An absent header and an empty one differ: nullopt asks for the whole file, while "" is a
    // list of no ranges and is planned as Multipart without parts.
    std::optional<std::string> header;
    std::uint64_t length;
    RangePlan expected;
    // Rows that leave this out are planned with Cut, where a single range is limited to 1024000
    // bytes: "bytes=0-" on 5000000 bytes ends at 1023999. With Whole the same header ends at
    // 4999999.
    SingleRange single = SingleRange::Cut;
  } cases[] = {
      {std::nullopt, 10, {Kind::Whole, {}}},
      {std::string("bytes=0-1\x01"), 10, {Kind::Whole, {}}},       // not plain visible text
      {std::string("bytes=0-1\xC3\xA9"), 10, {Kind::Whole, {}}},
      {"bytes=0-", 5000000, {Kind::Single, {{0, 1023999}}}},
      {"bytes=4000000-", 5000000, {Kind::Single, {{4000000, 4999999}}}},
      {"bytes=-500", 300, {Kind::Single, {{0, 299}}}},
      {"bytes=2-2", 10, {Kind::Single, {{2, 2}}}},
      {"bytes=100-", 50, {Kind::NotSatisfiable, {}}},
      {"bytes=-0", 50, {Kind::NotSatisfiable, {}}},
      {"items=0-1", 50, {Kind::NotSatisfiable, {}}},
      {"bytes=5-1", 50, {Kind::NotSatisfiable, {}}},
      {"bytes=-5", 0, {Kind::NotSatisfiable, {}}},                 // an empty file has no last bytes
      {"bytes=0-1, 4-5", 10, {Kind::Multipart, {{0, 1}, {4, 5}}}},
      {"", 10, {Kind::Multipart, {}}},
      {"bytes=", 10, {Kind::Multipart, {}}},
      {"bytes=0-0,-5", 0, {Kind::NotSatisfiable, {}}},
      {"bytes=-5,0-0", 3, {Kind::Multipart, {{0, 2}, {0, 0}}}},
      {"bytes=0-,0-", 5000000, {Kind::NotSatisfiable, {}}},         // 2 × 1024000 bytes together
      {"bytes=0-511999,0-511999", 5000000, {Kind::Multipart, {{0, 511999}, {0, 511999}}}},
      // A streamed answer takes a single range to the end it names; multipart answers stay cut.
      {"bytes=0-", 5000000, {Kind::Single, {{0, 4999999}}}, SingleRange::Whole},
      {"bytes=1000-2999999", 5000000, {Kind::Single, {{1000, 2999999}}}, SingleRange::Whole},
      {"bytes=4999990-", 5000000, {Kind::Single, {{4999990, 4999999}}}, SingleRange::Whole},
      {"bytes=-3000000", 5000000, {Kind::Single, {{2000000, 4999999}}}, SingleRange::Whole},
      {"bytes=5000000-", 5000000, {Kind::NotSatisfiable, {}}, SingleRange::Whole},
      {"bytes=0-,0-", 5000000, {Kind::NotSatisfiable, {}}, SingleRange::Whole},
      {"bytes=0-1, 4-5", 10, {Kind::Multipart, {{0, 1}, {4, 5}}}, SingleRange::Whole},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_range_answer(c.header, c.length, c.single), c.expected)
        << c.header.value_or("(none)") << (c.single == SingleRange::Whole ? " uncut" : "");
  }
}

// Many ranges in one header must not add up to a huge answer: neither in the bytes they name
// nor in the heads of their parts.
TEST(WebByteRange, MultipartAnswersAreCappedInPartsAndBytes) {
  // Each item is followed by a comma, so the header ends in an empty item, which the parser passes
  // over: two times "0-0" gives "bytes=0-0,0-0," and counts as two ranges.
  auto repeat = [](const std::string& item, std::size_t times) {
    std::string header = "bytes=";
    for (std::size_t i = 0; i < times; ++i) header += item + ",";
    return header;
  };
  const struct {
    std::string header;
    Kind kind;
    // A refused plan must hold no parts at all, not the ones gathered before the limit was
    // reached.
    std::size_t parts;
  } cases[] = {
      {repeat("0-0", kMaxRangeParts), Kind::Multipart, kMaxRangeParts},
      {repeat("0-0", kMaxRangeParts + 1), Kind::NotSatisfiable, 0},
      {repeat("0-0", 500000), Kind::NotSatisfiable, 0},
      {repeat("0-511999", 2), Kind::Multipart, 2},  // exactly kMaxRangeBytes
      {repeat("0-512000", 2), Kind::NotSatisfiable, 0},
      {repeat("0-199", 10000), Kind::NotSatisfiable, 0},
  };
  for (const auto& c : cases) {
    // The length of 1048576 is large enough that none of the items is shortened by the end of the
    // file. Two of "0-511999" come to 1024000 bytes and just fit, while two of "0-512000" come to
    // 1024002 and are refused. The 10000 items of 200 bytes name 2000000 bytes.
    const auto plan = plan_range_answer(c.header, 1 << 20);
    EXPECT_EQ(plan.kind, c.kind) << c.header.size();
    EXPECT_EQ(plan.parts.size(), c.parts) << c.header.size();
  }
  // Reading stops at the limit: what follows it is not even looked at.
  EXPECT_EQ(parse_byte_ranges("bytes=0-0,1-1,2-2,x", 10, 2).outcome, ParsedRanges::Outcome::TooMany);
  // With room for three ranges the parser gets as far as "x", and that bad item spoils the whole
  // value. With room for two, the third range already ended the reading.
  EXPECT_EQ(parse_byte_ranges("bytes=0-0,1-1,2-2,x", 10, 3).outcome, ParsedRanges::Outcome::Unparsable);
  // Only ranges that are kept count towards the limit. "20-" lies past the 10 bytes and is
  // skipped, which leaves two; if it counted, this would be TooMany.
  EXPECT_EQ(parse_byte_ranges("bytes=0-0,20-,1-1", 10, 2).outcome, ParsedRanges::Outcome::Ranges);
}

TEST(WebByteRange, MultipartFraming) {
  // The bytes not set below stay zero, which makes the length of the boundary predictable.
  std::array<std::uint8_t, 30> bytes{};
  bytes[0] = 0x00;
  bytes[1] = 0x0a;
  bytes[2] = 0x10;
  bytes[3] = 0xff;
  const std::string boundary = multipart_boundary(bytes);
  // Each byte is written in hex without a leading zero: 0x00 gives "0", 0x0a gives "a", 0x10 gives
  // "10" and 0xff gives "ff", together "0a10ff". The 26 zero bytes left add one digit each, so the
  // boundary has 32 characters.
  EXPECT_EQ(boundary.substr(0, 6), "0a10ff");
  EXPECT_EQ(boundary.size(), 6u + 26u);
  const std::string file = "0123456789";
  const auto plan = plan_range_answer("bytes=0-1, 4-5", file.size());
  std::string body;
  for (const auto& part : plan.parts) {
    body += multipart_part_head("B", "text/plain", part, file.size());
    // A part's size counts both of its ends: 4-5 is two bytes, "45". The line break after those
    // bytes comes from the next head or from the close delimiter, so nothing is added here.
    body += file.substr(part.first, part.size());
  }
  body += multipart_close("B");
  EXPECT_EQ(body,
            "\r\n--B\r\ncontent-type: text/plain\r\ncontent-range: bytes 0-1/10\r\n\r\n01"
            "\r\n--B\r\ncontent-type: text/plain\r\ncontent-range: bytes 4-5/10\r\n\r\n45"
            "\r\n--B--\r\n");
}

}  // namespace
}  // namespace wenk::web
