// Byte ranges of a local-file answer: the Range header parsed against the file length, and
// the answer it leads to (whole file, one range, multipart, or 416). Pure: no file access.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenk::web {

// Most bytes one range sends, and (so that many small ranges cannot add up to an unbounded
// answer) most bytes of all the parts of a multipart answer together.
inline constexpr std::uint64_t kMaxRangeBytes = 1024000;
// Most parts of a multipart answer: each part carries a head of its own, so many tiny ranges
// would otherwise make an answer many times the size of the bytes they name.
inline constexpr std::size_t kMaxRangeParts = 100;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRange&) const = default;
};

struct ParsedRanges {
  // TooMany: more than the caller's limit of ranges (reading stopped there).
  enum class Outcome { Ranges, Unparsable, Unsatisfiable, TooMany } outcome = Outcome::Ranges;
  std::vector<ByteRange> ranges;  // in the order given; overlaps neither merged nor reordered
  bool operator==(const ParsedRanges&) const = default;
};

// A Range header value against a file of `length` bytes: "bytes=" items separated by ",",
// each "F-G", "F-" or "-N" (a suffix). An unparsable item spoils the whole value; items
// starting past the end are skipped, and only-skipped items make it unsatisfiable. More than
// `max_ranges` ranges stop the reading with TooMany.
ParsedRanges parse_byte_ranges(std::string_view value, std::uint64_t length,
                               std::size_t max_ranges = static_cast<std::size_t>(-1));

// Inclusive positions of the bytes one part sends.
struct RangePart {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t size() const { return last - first + 1; }
  bool operator==(const RangePart&) const = default;
};

struct RangePlan {
  enum class Kind {
    Whole,           // 200, the whole file
    Single,          // 206, parts[0]
    Multipart,       // 206, multipart/byteranges with `parts` (possibly none)
    NotSatisfiable,  // 416, Content-Range "bytes */L" only
  } kind = Kind::Whole;
  std::vector<RangePart> parts;
  bool operator==(const RangePlan&) const = default;
};

// Whether a single range is cut to kMaxRangeBytes (an answer read whole into memory) or sent to
// the end it names (an answer streamed from the file). Multipart answers are always cut.
enum class SingleRange { Cut, Whole };

// What to answer for a request with this Range header (none: no header) on a file of `length`
// bytes. A value that is not plain visible text counts as no header. Each part is cut to
// kMaxRangeBytes (a single range only with SingleRange::Cut); a multipart answer whose parts
// together exceed it, or with more than kMaxRangeParts parts, is not satisfiable.
RangePlan plan_range_answer(std::optional<std::string_view> range_header, std::uint64_t length,
                            SingleRange single = SingleRange::Cut);

// The multipart boundary from 30 random bytes: each in lower-case hex without a leading zero.
std::string multipart_boundary(const std::array<std::uint8_t, 30>& random_bytes);

// "\r\n--B\r\ncontent-type: M\r\ncontent-range: bytes S-E/L\r\n\r\n": what precedes a part's bytes.
std::string multipart_part_head(std::string_view boundary, std::string_view content_type, const RangePart& part,
                                std::uint64_t length);
// "\r\n--B--\r\n": what follows the last part.
std::string multipart_close(std::string_view boundary);

}  // namespace wenk::web
