// The file-name pattern of one filter extension. Free of toolkit headers so it is unit-tested
// without a display.
#pragma once

#include <string>
#include <string_view>

namespace wenk::platform::gtk {

// "*." + extension, matching names in any letter case ("TXT" and "txt" alike), as file
// dialogs elsewhere do; "*" alone stands for every file. Other glob characters keep their sense.
inline std::string filter_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      pattern += c;
      continue;
    }
    const char other = lower ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c - 'A' + 'a');
    pattern += '[';
    pattern += c;
    pattern += other;
    pattern += ']';
  }
  return pattern;
}

}  // namespace wenk::platform::gtk
