#include "modules/shell/output_lines.h"

#include "common/text/text_decode.h"

namespace wenk::modules::shell {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where to cut `text` at most `limit` bytes in: before a UTF-8 sequence that the limit would
// split, unless no lead byte is close (then the bytes are not UTF-8 anyway).
std::size_t cut_point(std::string_view text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && limit - cut < 3 && cut < text.size() && is_continuation(text[cut])) --cut;
  return cut > 0 && (cut == text.size() || !is_continuation(text[cut])) ? cut : limit;
}

}  // namespace

std::vector<std::string> LineSplitter::push(std::string_view bytes) {
  if (bytes.find('\n') != std::string_view::npos) seen_line_feed_ = true;
  pending_.append(bytes);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::string_view rest = std::string_view(pending_).substr(start);
    const std::size_t end = rest.find(seen_line_feed_ ? '\n' : '\r');
    if (end != std::string_view::npos && end <= max_line_) {
      // Keep a carriage return, drop a line feed.
      lines.emplace_back(rest.substr(0, seen_line_feed_ ? end : end + 1));
      start += end + 1;
      continue;
    }
    if (rest.size() > max_line_) {
      const std::size_t cut = cut_point(rest, max_line_);
      lines.emplace_back(rest.substr(0, cut));
      start += cut;
      continue;
    }
    break;
  }
  pending_.erase(0, start);
  return lines;
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  std::string rest = std::move(pending_);
  pending_.clear();
  return rest;
}

Result<std::string> decode_line(std::string_view bytes, const std::optional<std::string>& encoding) {
  if (encoding) return decode_text(bytes, *encoding);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return fail(utf8_error_text(bytes));
}

}  // namespace wenk::modules::shell
