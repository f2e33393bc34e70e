#include "common/fs/path_glob.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "common/text/text_decode.h"

namespace wenk {
namespace {

using Token = PathGlob::Token;
using Kind = Token::Kind;

using Syntax = GlobOptions::Syntax;

// A byte that is not part of valid UTF-8 (or, in the plain syntax, any byte outside ASCII)
// becomes a value above every code point, so it only equals the same byte and has no case.
constexpr char32_t kRawByteBase = 0x110000;
// The separator of the plain syntax: a value no character takes, so nothing stops at it.
constexpr char32_t kNoSeparator = 0xFFFFFFFF;

char32_t separator_of(Syntax syntax) { return syntax == Syntax::path ? U'/' : kNoSeparator; }

// The characters of `text`: code points of its well-formed UTF-8 in the path syntax, bytes in
// the plain one.
std::u32string chars_of(std::string_view text, Syntax syntax) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto decoded = byte >= 0x80 && syntax == Syntax::path ? utf8_char_at(text, i) : std::nullopt;
    out.push_back(decoded ? decoded->code_point : byte < 0x80 ? byte : kRawByteBase + byte);
    i += decoded ? decoded->length : 1;
  }
  return out;
}

char32_t fold(char32_t c, bool ignore_case) {
  if (!ignore_case || c >= kRawByteBase) return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

bool in_set(const Token& set, char32_t c, bool ignore_case) {
  if (c == U'/') return false;  // sets exist in the path syntax only
  auto inside = [&set](char32_t x) {
    return std::any_of(set.ranges.begin(), set.ranges.end(),
                       [x](const auto& r) { return r.first <= x && x <= r.second; });
  };
  bool found = inside(c);
  if (!found && ignore_case && c < kRawByteBase) {
    const auto x = static_cast<UChar32>(c);
    found = inside(static_cast<char32_t>(u_tolower(x))) || inside(static_cast<char32_t>(u_toupper(x)));
  }
  return found != set.negated;
}

// Parses "[...]" starting at p[i] == '['; i ends after the closing "]". false: unclosed.
bool parse_set(const std::u32string& p, std::size_t& i, Token& set) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == U'!') set.negated = true, ++j;
  const std::size_t first = j;
  for (; j < p.size(); ++j) {
    if (p[j] == U']' && j > first) break;
    if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
      set.ranges.emplace_back(std::min(p[j], p[j + 2]), std::max(p[j], p[j + 2]));
      j += 2;
    } else {
      set.ranges.emplace_back(p[j], p[j]);
    }
  }
  if (j >= p.size()) return false;
  i = j + 1;
  return true;
}

Token token(Kind kind, char32_t ch = 0) {
  Token t;
  t.kind = kind;
  t.ch = ch;
  return t;
}

}  // namespace

Result<PathGlob> PathGlob::compile(std::string_view pattern, GlobOptions options) {
  const bool path_syntax = options.syntax == Syntax::path;
  const char32_t separator = separator_of(options.syntax);
  const std::u32string p = chars_of(pattern, options.syntax);
  auto invalid = [&pattern](const char* cause) {
    return fail("invalid glob pattern `" + std::string(pattern) + "`: " + cause);
  };
  PathGlob glob;
  glob.pattern_ = std::string(pattern);
  glob.options_ = options;
  for (std::size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    if (path_syntax && c == U'*' && i + 1 < p.size() && p[i + 1] == U'*') {
      const bool starts_component = i == 0 || p[i - 1] == separator;
      const std::size_t after = i + 2;
      if (!starts_component || (after < p.size() && p[after] != separator)) {
        return invalid("`**` must be a whole path component");
      }
      if (after == p.size()) {
        glob.tokens_.push_back(token(Kind::AnyRest));
        i = after;
      } else {
        glob.tokens_.push_back(token(Kind::AnyDirs));
        i = after + 1;  // the separator belongs to the token
      }
    } else if (c == U'*') {
      glob.tokens_.push_back(token(Kind::Star));
      ++i;
    } else if (c == U'?') {
      glob.tokens_.push_back(token(Kind::One));
      ++i;
    } else if (path_syntax && c == U'[') {
      Token set = token(Kind::Set);
      if (!parse_set(p, i, set)) return invalid("unclosed `[`");
      glob.tokens_.push_back(std::move(set));
    } else {
      glob.tokens_.push_back(token(Kind::Literal, fold(c, options.ignore_case)));
      ++i;
    }
  }
  return glob;
}

// Walks the tokens over the set of text positions reachable so far: linear in the text for
// each token, so no pattern can make a match slow; and only over the span where reachable
// positions lie, so that a literal prefix (a granted folder) costs its own length, not the
// text's, however long the path below it is.
bool PathGlob::matches(std::string_view path) const {
  const std::u32string text = chars_of(path, options_.syntax);
  const char32_t separator = separator_of(options_.syntax);
  const std::size_t n = text.size();
  const bool ignore_case = options_.ignore_case;
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);  // zero outside [lo, hi]
  reach[0] = 1;
  std::size_t lo = 0, hi = 0;
  for (const Token& token : tokens_) {
    std::size_t next_lo = n + 1, next_hi = 0;
    auto mark = [&](std::size_t j) {
      next[j] = 1;
      next_lo = std::min(next_lo, j);
      next_hi = std::max(next_hi, j);
    };
    const std::size_t last_char = std::min(hi + 1, n);  // one past the last position to step from
    switch (token.kind) {
      case Kind::Literal:
        for (std::size_t j = lo; j < last_char; ++j)
          if (reach[j] && fold(text[j], ignore_case) == token.ch) mark(j + 1);
        break;
      case Kind::One:
        for (std::size_t j = lo; j < last_char; ++j)
          if (reach[j] && text[j] != separator) mark(j + 1);
        break;
      case Kind::Set:
        for (std::size_t j = lo; j < last_char; ++j)
          if (reach[j] && in_set(token, text[j], ignore_case)) mark(j + 1);
        break;
      case Kind::Star: {
        bool running = false;  // a reachable position with no separator since
        for (std::size_t j = lo; j <= n; ++j) {
          if (reach[j]) running = true;
          if (running) mark(j);
          if (j < n && text[j] == separator) running = false;
          if (!running && j >= hi) break;
        }
        break;
      }
      case Kind::AnyDirs: {
        bool started = false;  // zero directories, or any number ending in a separator
        for (std::size_t j = lo; j <= n; ++j) {
          if (reach[j] || (started && j > 0 && text[j - 1] == separator)) mark(j);
          if (reach[j]) started = true;
        }
        break;
      }
      case Kind::AnyRest:
        // Always the last token: the rest of the text, whatever it holds.
        return true;  // some position is reachable, or the loop would have ended
    }
    if (next_lo > next_hi) return false;
    std::fill(reach.begin() + static_cast<std::ptrdiff_t>(lo), reach.begin() + static_cast<std::ptrdiff_t>(hi) + 1, 0);
    reach.swap(next);
    lo = next_lo;
    hi = next_hi;
  }
  return reach[n] != 0;
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace wenk
