// The character rules of HTTP messages: tokens (methods, header names), field values, and the
// optional white space around values.
#pragma once

#include <algorithm>
#include <string_view>

#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk {

// A token character: letters, digits and !#$%&'*+-.^_`|~.
constexpr bool is_http_tchar(char c) {
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return ascii_is_alnum(c) || kExtra.find(c) != std::string_view::npos;
}

// A method or header name: one or more token characters.
inline bool is_http_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_http_tchar); }

// Header values may hold visible bytes (obs-text above 0x7F too), blanks and tabs; no line
// breaks or other controls.
inline bool is_http_header_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// Header value text that is plain visible ASCII: blanks, tabs and 0x20..0x7E only.
inline bool is_http_visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Optional white space: space and tab.
constexpr bool is_http_whitespace(char c) { return c == ' ' || c == '\t'; }
constexpr std::string_view trim_http_whitespace(std::string_view s) { return trim_if(s, is_http_whitespace); }

}  // namespace wenk
