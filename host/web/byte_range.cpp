/*
 * Turns a Range header into a plan for the answer and formats the text around multipart parts.
 * Parsing first yields start and length pairs already clamped to the file; planning then converts
 * them to inclusive positions, applies the size limits and picks the kind of answer.
 */
#include "web/byte_range.h"

#include <algorithm>
#include <limits>

#include "common/net/http_syntax.h"

namespace wenk::web {
namespace {

using Outcome = ParsedRanges::Outcome;

// Digits only, fitting 64 bits.
std::optional<std::uint64_t> number(std::string_view digits) {
  // Empty text would give 0, so parse_item tests for emptiness before calling.
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n cannot wrap: 1844674407370955161 may still take a final 5,
    // which gives the 64-bit maximum, but not a 6.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Bad spoils the whole header value, while Skipped drops just this item.
enum class Item { Range, Skipped, Bad };

Item parse_item(std::string_view item, std::uint64_t length, ByteRange& out) {
  const auto dash = item.find('-');
  if (dash == std::string_view::npos) return Item::Bad;
  const auto first_text = trim_http_whitespace(item.substr(0, dash));
  const auto last_text = trim_http_whitespace(item.substr(dash + 1));
  std::optional<std::uint64_t> first, last;
  if (!first_text.empty() && !(first = number(first_text))) return Item::Bad;
  if (!last_text.empty() && !(last = number(last_text))) return Item::Bad;
  if (first) {
    // Comes before the subtractions below, which would wrap for a start past the end or a length
    // of 0. It also precedes the order check, so "9-5" on 5 bytes is skipped, not bad.
    if (*first >= length) return Item::Skipped;
    if (!last) {
      out = {*first, length - *first};
      return Item::Range;
    }
    if (*last < *first) return Item::Bad;
    // On 1000 bytes, "900-5000" ends at 999 and gives start 900, length 100.
    out = {*first, std::min(*last, length - 1) - *first + 1};
    return Item::Range;
  }
  if (!last) return Item::Bad;
  if (*last == 0) return Item::Skipped;
  // A suffix longer than the file means the whole file: "-500" on 200 bytes gives start 0, length
  // 200.
  const auto n = std::min(*last, length);
  out = {length - n, n};
  return Item::Range;
}

// Step of the single-range test: the part to send, or none when the range cannot be served.
std::optional<RangePart> servable(const ByteRange& range, std::uint64_t length,
                                  SingleRange single = SingleRange::Cut) {
  if (range.length == 0 || range.start >= length) return std::nullopt;
  const std::uint64_t last = range.start + (range.length - 1);
  if (last >= length || last < range.start) return std::nullopt;
  if (single == SingleRange::Whole) return RangePart{range.start, last};
  // A range from 0 to 5000000 is cut to end at 1023999, which is kMaxRangeBytes bytes.
  return RangePart{range.start, range.start + std::min(last - range.start, kMaxRangeBytes - 1)};
}

}  // namespace

ParsedRanges parse_byte_ranges(std::string_view value, std::uint64_t length, std::size_t max_ranges) {
  ParsedRanges out;
  if (value.empty()) return out;
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return {Outcome::Unparsable, {}};
  value.remove_prefix(kUnit.size());
  bool skipped = false;
  for (;;) {
    const auto comma = value.find(',');
    // Without a comma this takes the rest of the value. Empty items, as in "0-1,,5-6", are passed
    // over.
    const auto item = trim_http_whitespace(value.substr(0, comma));
    if (!item.empty()) {
      ByteRange range;
      switch (parse_item(item, length, range)) {
        case Item::Range:
          if (out.ranges.size() == max_ranges) return {Outcome::TooMany, {}};
          out.ranges.push_back(range);
          break;
        case Item::Skipped: skipped = true; break;
        case Item::Bad: return {Outcome::Unparsable, {}};
      }
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  // Skipped items count only when no range is left: on 10 bytes, "0-1,50-60" is one range, but
  // "50-60" alone is unsatisfiable.
  if (out.ranges.empty() && skipped) out.outcome = Outcome::Unsatisfiable;
  return out;
}

RangePlan plan_range_answer(std::optional<std::string_view> range_header, std::uint64_t length, SingleRange single) {
  using Kind = RangePlan::Kind;
  if (!range_header || !is_http_visible_ascii(*range_header)) return {Kind::Whole, {}};
  const auto parsed = parse_byte_ranges(*range_header, length, kMaxRangeParts);
  if (parsed.outcome != Outcome::Ranges) return {Kind::NotSatisfiable, {}};
  if (parsed.ranges.size() == 1) {
    const auto part = servable(parsed.ranges.front(), length, single);
    if (!part) return {Kind::NotSatisfiable, {}};
    return {Kind::Single, {*part}};
  }
  RangePlan plan{Kind::Multipart, {}};
  std::uint64_t total = 0;
  for (const auto& range : parsed.ranges) {
    // The caller's `single` is left out on purpose, so parts take the default cut.
    const auto part = servable(range, length);
    if (!part) continue;
    total += part->size();
    // Checked after each part, which adds at most kMaxRangeBytes, so the sum stays far from
    // overflowing.
    if (total > kMaxRangeBytes) return {Kind::NotSatisfiable, {}};
    plan.parts.push_back(*part);
  }
  return plan;
}

std::string multipart_boundary(const std::array<std::uint8_t, 30>& random_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(60);
  for (auto b : random_bytes) {
    // 0x0A gives "a" and 0x1F gives "1f", so the result has 30 to 60 characters.
    if (b >= 0x10) out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string multipart_part_head(std::string_view boundary, std::string_view content_type, const RangePart& part,
                                std::uint64_t length) {
  std::string out = "\r\n--";
  out += boundary;
  out += "\r\ncontent-type: ";
  out += content_type;
  out += "\r\ncontent-range: bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) + "/" +
         std::to_string(length) + "\r\n\r\n";
  return out;
}

std::string multipart_close(std::string_view boundary) { return "\r\n--" + std::string(boundary) + "--\r\n"; }

}  // namespace wenk::web
