// Shortcut texts ("CommandOrControl+Shift+C", "Alt+F4") as the key combination they name:
// modifier tokens, then exactly one key token last, joined by "+"; each token is trimmed and
// compared in upper case.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/keys.h"

namespace wenk::modules::global_shortcut {

// The combination, or the page-facing refusal "[AcceleratorParseError]: …".
Result<platform::KeyCombination> parse_accelerator(std::string_view text);

}  // namespace wenk::modules::global_shortcut
