// Shortcut texts ("CommandOrControl+Shift+C", "Alt+F4") as the key combination they name:
// modifier tokens, then exactly one key token last, joined by "+"; each token is trimmed and
// compared in upper case.
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace wenk::modules::global_shortcut {

enum Modifier : std::uint8_t {
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::uint32_t keysym = 0;    // the key, as an X keysym
  auto operator<=>(const Accelerator&) const = default;
};

// The combination, or the page-facing refusal "[AcceleratorParseError]: …".
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace wenk::modules::global_shortcut
