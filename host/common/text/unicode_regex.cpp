/*
 * Compiles a UTF-8 pattern once with ICU and searches text with it. The compiled pattern is shared
 * const state, and each search builds a matcher of its own, so copies of the object share one
 * pattern while concurrent searches share no match state. An engine error becomes a failed result
 * when compiling, but plain "no match" when searching.
 */
#include "common/text/unicode_regex.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace wenk {
namespace {

// Engine steps a single search may take (roughly milliseconds each); a fixed pattern against
// page text must not be able to pin a worker.
constexpr int32_t kSearchTimeLimit = 2000;

}  // namespace

UnicodeRegex::UnicodeRegex(std::string source, std::shared_ptr<const icu::RegexPattern> compiled)
    : source_(std::move(source)), compiled_(std::move(compiled)) {}

Result<UnicodeRegex> UnicodeRegex::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, 0, where, status));
  if (U_FAILURE(status) || !compiled) {
    return fail(std::string(u_errorName(status)) + " at " + std::to_string(where.offset));
  }
  return UnicodeRegex(std::string(pattern), std::shared_ptr<const icu::RegexPattern>(std::move(compiled)));
}

bool UnicodeRegex::search(std::string_view text) const {
  // ICU takes the length as a signed 32-bit number, so longer text is reported as no match before
  // the cast below could cut its size.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const auto subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) return false;
  matcher->setTimeLimit(kSearchTimeLimit, status);
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

}  // namespace wenk
