// Glob patterns over whole texts. The path syntax, which the file-system scopes use:
//   *        any run of characters except "/"
//   ?        one character except "/"
//   [abc] [a-z] [!a-z]   one character of (or not of) the set; never "/"
//   **       as a whole path component: "**/" any number of leading directories (none too),
//            a final "/**" everything below; "**" anywhere else is an invalid pattern
// A leading dot needs no literal dot ("*" matches ".bashrc"). Characters are Unicode code
// points of UTF-8 text; bytes that are not valid UTF-8 only match themselves or "?"/"*".
// There is no escape character (a backslash is a file-name character): a glob character is
// matched literally by putting it alone in a set, which is what escape_glob does.
//
// The plain syntax, for URL parts: `*` any run of bytes, "/" included; `?` any one byte; every
// other byte stands for itself ("[" too). Every pattern is valid.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace wenk {

struct GlobOptions {
  // Whether letter case is ignored. Paths on Linux are case-sensitive, and ignoring case there
  // would widen a grant of "/a/File" to a different file "/a/FILE".
  bool ignore_case = false;
  enum class Syntax { path, plain } syntax = Syntax::path;
};

class PathGlob {
 public:
  struct Token {
    enum class Kind { Literal, One, Star, Set, AnyDirs, AnyRest } kind;
    char32_t ch = 0;                                    // Literal
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Set
    bool negated = false;                               // Set
  };

  // An unclosed "[" or a "**" that is not a whole component: "invalid glob pattern `p`: cause".
  static Result<PathGlob> compile(std::string_view pattern, GlobOptions options = {});

  bool matches(std::string_view path) const;
  const std::string& pattern() const { return pattern_; }

 private:
  PathGlob() = default;
  std::string pattern_;
  std::vector<Token> tokens_;
  GlobOptions options_;
};

// `text` with every glob character made literal ("a[1]*" → "a[[]1[]][*]"), so that a granted
// name matches only itself.
std::string escape_glob(std::string_view text);

}  // namespace wenk
