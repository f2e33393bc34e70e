// The head of an HTTP/1.x request as the loopback file route reads it: request line and header
// fields, nothing more (that route takes no request bodies).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wenk::web {

struct HttpRequestHead {
  std::string method;
  std::string target;  // as sent: origin form ("/a/b?c")
  int minor_version = 1;  // HTTP/1.minor
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

  // The first field named `name` (ignoring case).
  std::optional<std::string_view> header(std::string_view name) const;
  // How many fields are named `name` (ignoring case).
  std::size_t count(std::string_view name) const;
};

// Where the head in `buffer` ends: just past the empty line, or npos while it is incomplete.
std::size_t find_head_end(std::string_view buffer);

// The head (request line, fields, and the empty line ending them). No value when it is not
// a well-formed HTTP/1.0 or 1.1 request head: bad request line, a field without a name or
// colon, white space before a colon, obsolete line folding, or a control character in a value.
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

}  // namespace wenk::web
