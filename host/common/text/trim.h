// Cutting white space off the ends of text. What counts as white space differs by format, so
// each rule has its own name: ASCII white space here, HTTP's blanks in common/net/http_syntax.h.
#pragma once

#include <string_view>

#include "common/text/ascii.h"

namespace wenk {

template <class IsSpace>
constexpr std::string_view trim_start_if(std::string_view s, IsSpace is_space) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

template <class IsSpace>
constexpr std::string_view trim_if(std::string_view s, IsSpace is_space) {
  s = trim_start_if(s, is_space);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Without leading and trailing tab, LF, FF, CR and space (ascii_is_whitespace).
constexpr std::string_view trim_ascii_whitespace(std::string_view s) { return trim_if(s, ascii_is_whitespace); }
constexpr std::string_view trim_ascii_whitespace_start(std::string_view s) {
  return trim_start_if(s, ascii_is_whitespace);
}

// Without leading and trailing C-locale white space (ascii_is_c_space: vertical tab too).
constexpr std::string_view trim_c_space(std::string_view s) { return trim_if(s, ascii_is_c_space); }

}  // namespace wenk
