// A child's output stream cut into lines and turned into text.
//
// A line ends at a line feed; until the stream has shown its first line feed, a carriage return
// ends a line too (progress output that only rewinds the line). The line feed is removed, a
// carriage return is kept: "a\r\nb\n" gives "a\r" and "b".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace wenk::modules::shell {

class LineSplitter {
 public:
  // A line longer than `max_line` bytes is cut there (at a UTF-8 boundary when one is near),
  // so a child that never ends a line cannot fill the host's memory.
  explicit LineSplitter(std::size_t max_line = kDefaultMaxLine) : max_line_(max_line) {}

  // Adds the bytes read next; returns the lines they complete, in order.
  std::vector<std::string> push(std::string_view bytes);
  // End of the stream: the unterminated rest, if there is any.
  std::optional<std::string> finish();

  static constexpr std::size_t kDefaultMaxLine = 1 << 20;

 private:
  std::string pending_;
  bool seen_line_feed_ = false;
  std::size_t max_line_;
};

// One line's bytes as text: decoded by the named encoding (a byte-order mark removed,
// undecodable bytes replaced), or, without one, required to be UTF-8: ill-formed bytes give
// the UTF-8 failure text instead.
Result<std::string> decode_line(std::string_view bytes, const std::optional<std::string>& encoding);

}  // namespace wenk::modules::shell
