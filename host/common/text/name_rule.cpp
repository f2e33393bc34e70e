/*
 * Walks the text one UTF-8 code point at a time with ICU and stops at the first that is ill-formed
 * or not allowed.
 */
#include "common/text/name_rule.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace wenk {
namespace {

bool is_allowed(UChar32 c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // The categories add numbers that are not alphabetic: `5` (Nd) and `½` (No) both pass.
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_valid_name(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with 32-bit offsets, so a size that changes in this cast is refused.
  const auto length = static_cast<std::int32_t>(text.size());
  if (static_cast<std::size_t>(length) != text.size()) return false;  // absurdly long
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Advances i past the character and sets c negative on ill-formed input.
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || !is_allowed(c)) return false;
  }
  return true;
}

}  // namespace wenk
