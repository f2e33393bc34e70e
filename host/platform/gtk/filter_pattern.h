// The file-name pattern of one filter extension. Free of toolkit headers so it is unit-tested
// without a display.
#pragma once

#include <string>
#include <string_view>

#include "common/text/ascii.h"

namespace wenk::platform::gtk {

// "*." + extension, matching names in any letter case ("TXT" and "txt" alike), as file
// dialogs elsewhere do; "*" alone stands for every file. Other glob characters keep their sense.
inline std::string filter_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if (!ascii_is_alpha(c)) {
      pattern += c;
      continue;
    }
    const char other = ascii_is_lower(c) ? ascii_upper(c) : ascii_lower(c);
    pattern += '[';
    pattern += c;
    pattern += other;
    pattern += ']';
  }
  return pattern;
}

}  // namespace wenk::platform::gtk
