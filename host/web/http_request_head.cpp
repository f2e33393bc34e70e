/*
 * Parses the head of an HTTP/1.x request strictly, refusing the whole head at the first malformed
 * line. A caller finds the end of the head in its buffer, passes everything up to that point to
 * the parser, and then looks fields up by name without regard to case. Fields keep their order and
 * their duplicates.
 */
#include "web/http_request_head.h"

#include <algorithm>
#include <strings.h>

namespace wenk::web {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // Sizes are compared first, as strncasecmp gets only one length and the views need not end in a
  // zero byte.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// RFC 9110 token characters: what a method and a field name consist of.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Visible characters, blanks and tabs, and bytes of non-ASCII text; no control characters.
bool is_field_value(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the range test without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7F);
  });
}

// Writes to `out` only after every check has passed.
bool parse_request_line(std::string_view line, HttpRequestHead& out) {
  const auto first_space = line.find(' ');
  if (first_space == std::string_view::npos) return false;
  const auto second_space = line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return false;
  const auto method = line.substr(0, first_space);
  const auto target = line.substr(first_space + 1, second_space - first_space - 1);
  // Takes all that remains, so a third space ends up in the version and fails the comparison. A
  // doubled space after the method leaves the target empty.
  const auto version = line.substr(second_space + 1);
  if (!is_token(method) || target.empty() || target.front() != '/') return false;
  if (!std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; })) return false;
  if (version == "HTTP/1.1") {
    out.minor_version = 1;
  } else if (version == "HTTP/1.0") {
    out.minor_version = 0;
  } else {
    return false;
  }
  out.method = method;
  out.target = target;
  return true;
}

}  // namespace

// Gives the first of several equal names, as a view into this object's own strings.
std::optional<std::string_view> HttpRequestHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

// Shows repeated fields, which header() does not reveal.
std::size_t HttpRequestHead::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& field) { return same_name(field.first, name); }));
}

std::size_t find_head_end(std::string_view buffer) {
  const auto end = buffer.find("\r\n\r\n");
  // The 4 includes the blank line, which parse_request_head requires at the end of its input.
  return end == std::string_view::npos ? std::string_view::npos : end + 4;
}

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  head.remove_suffix(2);  // every line now ends with "\r\n"
  HttpRequestHead out;
  bool first = true;
  while (!head.empty()) {
    // Always found, because what remains ends with "\r\n" on each pass.
    const auto eol = head.find("\r\n");
    const auto line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;  // bare CR or LF
    if (first) {
      if (!parse_request_line(line, out)) return std::nullopt;
      first = false;
      continue;
    }
    // An empty line here means text follows the first blank line, so that is refused too.
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return std::nullopt;  // folding
    const auto colon = line.find(':');
    // The name must touch the colon: in "Host : a" the space is no token character.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
    const auto value = trim(line.substr(colon + 1));
    if (!is_field_value(value)) return std::nullopt;
    out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  if (first) return std::nullopt;
  return out;
}

}  // namespace wenk::web
