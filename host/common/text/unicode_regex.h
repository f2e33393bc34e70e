// Regular expressions with Unicode classes (`\w` matches every letter and digit, not only ASCII),
// compiled once and searched from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace wenk {

class UnicodeRegex {
 public:
  // Fails with the engine's description of a bad pattern ("U_REGEX_MISSING_CLOSE_PAREN at 3").
  static Result<UnicodeRegex> compile(std::string_view pattern);

  // Whether the pattern matches somewhere in `text` (UTF-8); anchors in the pattern decide
  // where. Ill-formed UTF-8 is read with U+FFFD in place of the bad bytes. A search that runs
  // past the engine's step limit (pathological backtracking) counts as no match.
  bool search(std::string_view text) const;

  // The pattern as written.
  const std::string& pattern() const { return source_; }

 private:
  UnicodeRegex(std::string source, std::shared_ptr<const icu::RegexPattern> compiled);
  std::string source_;
  std::shared_ptr<const icu::RegexPattern> compiled_;
};

}  // namespace wenk
