/*
 * Decodes escapes to raw bytes in one forward pass, leaving UTF-8 repair to a separate last step.
 */
#include "web/url_decode.h"

#include <optional>

#include "common/text/ascii.h"
#include "common/text/text_decode.h"

namespace wenk::web {
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto hi = ascii_hex_value(text[i + 1]);
      const auto lo = ascii_hex_value(text[i + 2]);
      if (hi && lo) {
        out += static_cast<char>(*hi * 16 + *lo);
        // Decoded output is not rescanned: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Repair follows decoding because one character may span escapes, as in "%C3%A9".
std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

}  // namespace wenk::web
