// Bytes to text by WHATWG encoding labels, and the UTF-8 checks the host needs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wenk {

// The encoding name a label stands for ("latin1" → "windows-1252"); surrounding ASCII white
// space and letter case do not matter. nullopt for a label no encoding has.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes `bytes` as the named encoding (an encoding name, not a label) into UTF-8 text.
// A leading byte-order mark (EF BB BF, FF FE, FE FF) selects UTF-8, UTF-16LE or UTF-16BE
// instead and is removed. Sequences that cannot be decoded become U+FFFD. The "replacement"
// encoding gives one U+FFFD for any non-empty input. An unknown name decodes as UTF-8.
std::string decode_text(std::string_view bytes, std::string_view encoding);

// The `charset` parameter of a Content-Type value ("text/html; Charset=\"koi8-r\"" → koi8-r),
// unquoted. nullopt when the value is not a media type or has no such parameter.
std::optional<std::string> charset_of_content_type(std::string_view content_type);

// A response body as text: the encoding named by the Content-Type's charset, UTF-8 when the
// header or the parameter is missing or names no known encoding; a byte-order mark overrides.
std::string decode_body_text(std::string_view bytes, std::optional<std::string_view> content_type);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// What is wrong with ill-formed UTF-8, at the first bad sequence: "invalid utf-8 sequence of
// 1 bytes from index 3", or "incomplete utf-8 byte sequence from index 5" when the text ends
// inside a sequence. Empty for well-formed text.
std::string utf8_error_text(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD; a byte-order mark is kept.
std::string utf8_lossy(std::string_view bytes);

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // in bytes
};
// The character whose well-formed UTF-8 sequence starts at bytes[at]; nullopt when the bytes
// there are no such sequence (a lone continuation byte, an overlong form, a surrogate, a value
// past U+10FFFF, or a sequence cut short). `at` must lie inside `bytes`.
std::optional<Utf8Char> utf8_char_at(std::string_view bytes, std::size_t at);

}  // namespace wenk
