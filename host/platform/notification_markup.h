// Body text for a notification server that reads the body as markup ("body-markup" among its
// capabilities): the characters that start markup are escaped, so the body shows as sent
// instead of becoming links or images. Free of toolkit headers so it is unit-tested without a display.
#pragma once

#include <string>
#include <string_view>

namespace wenk::platform {

inline std::string escape_body_markup(std::string_view body) {
  struct Replacement {
    char c;
    std::string_view text;
  };
  static constexpr Replacement kReplacements[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};
  std::string out;
  out.reserve(body.size());
  for (const char c : body) {
    std::string_view piece(&c, 1);
    for (const auto& r : kReplacements) {
      if (r.c == c) piece = r.text;
    }
    out.append(piece);
  }
  return out;
}

}  // namespace wenk::platform
