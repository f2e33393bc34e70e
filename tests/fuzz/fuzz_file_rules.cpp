// What decides which bytes of which local files a page gets: the Range header of the local file
// scheme (`web/byte_range`), the glob patterns of the file scopes (`common/path_glob`) and the
// run-time grants of a scope (`common/fs_scope`). The first byte picks the part (fuzz_parts.h):
//
//   r  "<file length>\n<Range value>" (no length line: the value's own length)
//   g  "<pattern>\0<path>"; i: the same, letter case ignored
//   f  a name below a folder that does not exist, granted as a file; d: as a directory; t: as a tree
//
// Properties:
//   - every parsed range lies inside the file, in the order given, and written back as
//     "bytes=S-E,…" parses to the same ranges; an answer plan sends parts inside the file, each
//     and all together within the cap, in the order of the parsed ranges;
//   - the glob matcher agrees with a plain backtracking matcher written from its rules, and a
//     pattern is refused exactly when the rules say so, with its text in the failure;
//   - an escaped path is a valid pattern matching that path and no other text; escaped
//     directory patterns take the direct entries (and with "/**" everything below);
//   - a granted file admits itself and nothing next to or below it (also when its name holds
//     glob characters); a granted directory admits its entries, and deeper ones only as a tree.
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs/fs_scope.h"
#include "common/fs/path_glob.h"
#include "fuzz_parts.h"
#include "web/byte_range.h"

namespace {

using namespace wenk;
using namespace wenk::fuzz;

// ---- Byte ranges ----------------------------------------------------------------------------

// Decimal digits saturating at the largest 64-bit value; none when not all digits.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 24) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    n = n > (UINT64_MAX - d) / 10 ? UINT64_MAX : n * 10 + d;
  }
  return n;
}

std::string describe(const std::vector<web::ByteRange>& ranges) {
  std::string out;
  for (const auto& r : ranges) out += std::to_string(r.start) + "+" + std::to_string(r.length) + " ";
  return out;
}

void byte_ranges(std::string_view rest) {
  auto [first_line, value] = split_once(rest, '\n');
  std::uint64_t length = 0;
  if (auto given = decimal(first_line)) {
    length = *given;
  } else {
    value = rest;
    length = rest.size();
  }
  const std::string detail = std::to_string(length) + " " + std::string(value);

  using Outcome = web::ParsedRanges::Outcome;
  const auto parsed = web::parse_byte_ranges(value, length);
  check(parsed.outcome == Outcome::Ranges || parsed.ranges.empty(), "a failed parse has no ranges", detail);
  check(parsed.ranges.size() <= static_cast<std::size_t>(std::count(value.begin(), value.end(), ',')) + 1,
        "at most one range per item", detail);
  for (const auto& r : parsed.ranges) {
    check(r.start <= length && r.length <= length - r.start, "a range lies inside the file", detail);
    check(r.length > 0 || length == 0, "a range of a non-empty file is not empty", detail);
  }
  if (parsed.outcome == Outcome::Ranges && !parsed.ranges.empty() && length > 0) {
    std::string again = "bytes=";
    for (const auto& r : parsed.ranges) {
      if (again.size() > 6) again += ',';
      again += std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1);
    }
    const auto reparsed = web::parse_byte_ranges(again, length);
    check(reparsed == parsed, "ranges written back parse to the same ranges",
          detail + " -> " + again + " -> " + describe(reparsed.ranges));
  }

  using Kind = web::RangePlan::Kind;
  const auto plan = web::plan_range_answer(value, length);
  const bool visible = std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); });
  check(visible || plan.kind == Kind::Whole, "a value that is not visible text counts as no header", detail);
  check(plan.kind == Kind::Single || plan.kind == Kind::Multipart || plan.parts.empty(),
        "only range answers have parts", detail);
  check(plan.kind != Kind::Single || plan.parts.size() == 1, "a single-range answer has one part", detail);
  std::uint64_t total = 0;
  std::size_t next = 0;  // the parsed range the next part must come from (or later)
  for (const auto& part : plan.parts) {
    check(part.first <= part.last && part.last < length, "a part lies inside the file", detail);
    check(part.size() <= web::kMaxRangeBytes, "a part is within the cap", detail);
    total += part.size();
    while (next < parsed.ranges.size() && parsed.ranges[next].start != part.first) ++next;
    check(next < parsed.ranges.size(), "parts follow the parsed ranges in order", detail);
    const auto& range = parsed.ranges[next++];
    check(part.size() == std::min(range.length, web::kMaxRangeBytes), "a part is its range cut to the cap", detail);
  }
  check(total <= web::kMaxRangeBytes, "all parts together are within the cap", detail);
  if (visible && parsed.outcome != Outcome::Ranges) check(plan.kind == Kind::NotSatisfiable, "bad values get 416", detail);

  // Multipart framing from the input's own bytes as the random ones.
  if (plan.kind == Kind::Multipart && value.size() >= 30) {
    std::array<std::uint8_t, 30> random{};
    std::copy_n(value.begin(), 30, random.begin());
    const auto boundary = web::multipart_boundary(random);
    check(boundary.size() >= 30 && boundary.size() <= 60 &&
              boundary.find_first_not_of("0123456789abcdef") == std::string::npos,
          "a boundary is 30 to 60 lower-case hex digits", boundary);
    for (const auto& part : plan.parts) {
      const auto head = web::multipart_part_head(boundary, "text/plain", part, length);
      const std::string range = "content-range: bytes " + std::to_string(part.first) + "-" +
                                std::to_string(part.last) + "/" + std::to_string(length) + "\r\n\r\n";
      check(head.starts_with("\r\n--" + boundary + "\r\n") && head.ends_with(range), "a part head names its bytes",
            head);
    }
  }
}

// ---- Glob patterns --------------------------------------------------------------------------

constexpr char32_t kRawByte = 0x110000;  // bytes outside well-formed UTF-8, above every code point

// Length of the well-formed UTF-8 sequence at s[i] by the table of well-formed byte sequences,
// 0 when there is none.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    if (i + k >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return b >= lo && b <= hi;
  };
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (b0 == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequence_length(s, i);
    if (n == 0) {
      out.push_back(kRawByte + static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT_UNSAFE(reinterpret_cast<const std::uint8_t*>(s.data()), i, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// The rules of common/fs/path_glob.h, matched by plain backtracking (memoised).
class ReferenceGlob {
 public:
  ReferenceGlob(std::u32string pattern, bool ignore_case) : p_(std::move(pattern)), ignore_case_(ignore_case) {}

  // A "[" must close; "**" must be a whole path component.
  bool valid() const {
    for (std::size_t i = 0; i < p_.size();) {
      if (p_[i] == U'[') {
        const auto end = set_end(i);
        if (!end) return false;
        i = *end;
      } else if (is_double_star(i)) {
        if (!(i == 0 || p_[i - 1] == U'/') || (i + 2 < p_.size() && p_[i + 2] != U'/')) return false;
        i += 3;
      } else {
        ++i;
      }
    }
    return true;
  }

  bool matches(const std::u32string& text) {
    t_ = text;
    memo_.assign((p_.size() + 1) * (t_.size() + 1), -1);
    return match(0, 0);
  }

 private:
  bool is_double_star(std::size_t i) const { return p_[i] == U'*' && i + 1 < p_.size() && p_[i + 1] == U'*'; }

  // Past the "]" closing the set that opens at i; a "]" right after "[" or "[!" is a member.
  std::optional<std::size_t> set_end(std::size_t i) const {
    std::size_t j = i + 1;
    if (j < p_.size() && p_[j] == U'!') ++j;
    const std::size_t first = j;
    while (j < p_.size()) {
      if (p_[j] == U']' && j > first) return j + 1;
      j += (j + 2 < p_.size() && p_[j + 1] == U'-' && p_[j + 2] != U']') ? 3 : 1;
    }
    return std::nullopt;
  }

  bool in_set(std::size_t open, std::size_t end, char32_t c) const {
    if (c == U'/') return false;
    std::size_t j = open + 1;
    const bool negated = p_[j] == U'!';
    if (negated) ++j;
    auto member = [&](char32_t x) {
      for (std::size_t k = j; k + 1 < end;) {
        if (k + 2 < end - 1 && p_[k + 1] == U'-') {
          const auto [lo, hi] = std::minmax(p_[k], p_[k + 2]);
          if (lo <= x && x <= hi) return true;
          k += 3;
        } else {
          if (p_[k] == x) return true;
          ++k;
        }
      }
      return false;
    };
    bool found = member(c);
    if (!found && ignore_case_ && c < kRawByte) {
      found = member(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)))) ||
              member(static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
    }
    return found != negated;
  }

  char32_t fold(char32_t c) const {
    if (!ignore_case_ || c >= kRawByte) return c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  }

  bool match(std::size_t pi, std::size_t ti) {
    signed char& known = memo_[pi * (t_.size() + 1) + ti];
    if (known < 0) known = step(pi, ti) ? 1 : 0;
    return known != 0;
  }

  bool step(std::size_t pi, std::size_t ti) {
    if (pi == p_.size()) return ti == t_.size();
    const char32_t c = p_[pi];
    const bool more = ti < t_.size();
    if (c == U'[') {
      const std::size_t end = *set_end(pi);
      return more && in_set(pi, end, t_[ti]) && match(end, ti + 1);
    }
    if (is_double_star(pi)) {
      if (pi + 2 == p_.size()) return true;  // "/**" at the end: everything below
      for (std::size_t j = ti; j <= t_.size(); ++j) {
        if ((j == ti || t_[j - 1] == U'/') && match(pi + 3, j)) return true;
      }
      return false;
    }
    if (c == U'*') {
      for (std::size_t j = ti;; ++j) {
        if (match(pi + 1, j)) return true;
        if (j == t_.size() || t_[j] == U'/') return false;
      }
    }
    if (c == U'?') return more && t_[ti] != U'/' && match(pi + 1, ti + 1);
    return more && fold(c) == fold(t_[ti]) && match(pi + 1, ti + 1);
  }

  std::u32string p_;
  std::u32string t_;
  bool ignore_case_;
  std::vector<signed char> memo_;
};

// Inputs up to this many characters are also matched by the reference.
constexpr std::size_t kReferenceLimit = 200;

void glob(std::string_view rest, bool ignore_case) {
  const auto [pattern, path] = split_once(rest, '\0');
  const GlobOptions options{ignore_case};
  const std::string detail = std::string(pattern) + " ~ " + std::string(path);

  const auto pattern_chars = code_points(pattern);
  const auto path_chars = code_points(path);
  ReferenceGlob reference(pattern_chars, ignore_case);
  const auto compiled = PathGlob::compile(pattern, options);
  check(compiled.has_value() == reference.valid(), "a pattern is refused exactly when the rules say so", detail);
  if (!compiled) {
    check(compiled.error().text.starts_with("invalid glob pattern `" + std::string(pattern) + "`: "),
          "a refused pattern is named in the failure", compiled.error().text);
  } else if (pattern_chars.size() <= kReferenceLimit && path_chars.size() <= kReferenceLimit) {
    check(compiled->matches(path) == reference.matches(path_chars), "the matcher agrees with the rules", detail);
  } else {
    compiled->matches(path);
  }

  // Escaping: what grants do.
  const std::string escaped = escape_glob(path);
  const auto exact = PathGlob::compile(escaped, options);
  check(exact.has_value(), "an escaped path is a valid pattern", escaped);
  check(exact->matches(path), "an escaped path matches itself", escaped);
  if (!ignore_case) {
    check(exact->matches(pattern) == (pattern == path), "an escaped path matches no other text", detail);
  }
  const std::string dir = path.ends_with('/') ? std::string(path) : std::string(path) + "/";
  const std::string below = escaped.ends_with('/') ? escaped : escaped + "/";
  const auto entries = PathGlob::compile(below + "*", options);
  const auto tree = PathGlob::compile(below + "**", options);
  check(entries.has_value() && tree.has_value(), "escaped directory patterns are valid", below);
  check(entries->matches(dir + "x") && !entries->matches(dir + "x/y"), "a directory pattern takes its direct entries",
        below);
  check(tree->matches(dir + "x/y") && tree->matches(dir), "a tree pattern takes everything below", below);
}

void glob_exact_case(std::string_view rest) { glob(rest, false); }
void glob_any_case(std::string_view rest) { glob(rest, true); }

// ---- Grants of a scope ----------------------------------------------------------------------

// A folder that does not exist, in the system's temporary directory: grants name paths below
// it, so checks canonicalise through the temporary directory alone and nothing is ever made.
const std::string& absent_folder() {
  static const std::string folder = [] {
    const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path());
    for (unsigned n = 0;; ++n) {
      const auto path = temp / ("wenk-fuzz-absent-" + std::to_string(::getpid()) + "-" + std::to_string(n));
      if (!std::filesystem::exists(path)) return path.string();
    }
  }();
  return folder;
}

// The name as components, when it holds no ".", "..", NUL, or component or path the system
// would refuse as too long; the grant then names exactly the folder + "/" + those components.
std::optional<std::vector<std::string>> plain_components(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    const auto part = name.substr(start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    if (part.size() > 200) return std::nullopt;
    if (!part.empty()) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

enum class Grant { File, Directory, Tree };

void grant(std::string_view name, Grant kind) {
  const std::string& base = absent_folder();
  const std::string written = base + "/" + std::string(name.substr(0, name.find('\0')));
  FsScope scope;
  if (kind == Grant::File) {
    scope.allow_file(written);
  } else {
    scope.allow_directory(written, kind == Grant::Tree);
  }
  auto admits = [&scope](const std::string& path) { return scope.check(path).has_value(); };

  const auto parts = plain_components(name);
  if (!parts || base.size() + name.size() > 3000) {
    admits(written);  // no crash, whatever the name
    return;
  }
  std::string granted = base;
  for (const auto& part : *parts) granted += "/" + part;
  const std::string detail = std::string(name);

  check(admits(written) && admits(granted), "a grant admits what was granted", detail);
  check(!admits(granted + "x"), "a grant does not admit a longer name", detail);
  if (!parts->empty()) {
    check(!admits(base + "/" + parts->front() + "x"), "a grant does not admit a sibling", detail);
    // A name with glob characters admits only itself, not what they would match.
    std::string literal = granted;
    std::replace_if(literal.begin() + static_cast<std::ptrdiff_t>(base.size()), literal.end(),
                    [](char c) { return c == '*' || c == '?' || c == '[' || c == ']'; }, 'a');
    if (literal != granted) check(!admits(literal), "glob characters of a granted name are literal", detail);
  }
  switch (kind) {
    case Grant::File:
      check(!admits(granted + "/x"), "a file grant admits nothing below it", detail);
      break;
    case Grant::Directory:
      check(admits(granted + "/x") && !admits(granted + "/x/y"), "a directory grant admits its direct entries only",
            detail);
      break;
    case Grant::Tree:
      check(admits(granted + "/x") && admits(granted + "/x/y"), "a tree grant admits everything below", detail);
      break;
  }
}

void grant_file(std::string_view rest) { grant(rest, Grant::File); }
void grant_directory(std::string_view rest) { grant(rest, Grant::Directory); }
void grant_tree(std::string_view rest) { grant(rest, Grant::Tree); }

constexpr Part kParts[] = {
    {'r', byte_ranges}, {'g', glob_exact_case}, {'i', glob_any_case},
    {'f', grant_file},  {'d', grant_directory}, {'t', grant_tree},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_part(kParts, data, size);
  return 0;
}
