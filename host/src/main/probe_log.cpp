#include "src/main/probe_log.h"

#include <cstdio>
#include <iostream>

namespace wenk {
namespace {

constexpr std::size_t kMaxShown = 120;  // bytes of an answer or URL shown before it is cut
// The reason of a failure is shown whole (it is the program's own text, naming the URL and the
// transport's words); this only keeps a pathological one from flooding the terminal.
constexpr std::size_t kMaxReasonShown = 4096;

// Control characters (C0, DEL and the C1 range) become escapes; quotes and backslashes are
// escaped inside a quoted answer. Longer texts are cut at a character boundary.
std::string escaped(std::string_view text, bool quoted, std::size_t max_shown = kMaxShown) {
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (shown >= max_shown && (byte & 0xC0) != 0x80) {
      out += "… (" + std::to_string(text.size()) + " bytes)";
      return out;
    }
    ++shown;
    char escape[8];
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (quoted && (byte == '"' || byte == '\\')) {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[++i]));
      out += escape;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> failed_probe_line(std::string_view url, const CommandOutcome& outcome) {
  if (!url.ends_with(kProbePath)) return std::nullopt;
  if (outcome && *outcome == "1") return std::nullopt;
  std::string line = "probe of " + escaped(url, false) + ": ";
  if (outcome) {
    line += "answered \"" + escaped(*outcome, true) + "\", not \"1\"";
  } else {
    line += escaped(outcome.error().text, false, kMaxReasonShown);
  }
  return line;
}

void log_failed_probe(std::string_view url, const CommandOutcome& outcome, std::ostream* out) {
  // One write per line, so lines of probes ending together do not interleave.
  if (auto line = failed_probe_line(url, outcome)) (out != nullptr ? *out : std::cerr) << (*line + "\n") << std::flush;
}

}  // namespace wenk
