// Which combinations a page may take from every program: a key that types or edits text, held
// without Ctrl, Alt or Super, would take that key from whatever the user types into (and hand
// each press to the page). Shift does not count: Shift+A types a letter too.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/keys.h"

namespace wenk::modules::global_shortcut {

// Whether the key alone types or edits text: every character key (letters, digits,
// punctuation, Space), Enter, Tab, Backspace, Delete, Insert, the lock keys that change what
// is typed, and every numpad key.
bool types_text(platform::Key key);

// Refuses, with a text that names the rule, a combination whose key types text and whose
// modifiers do not include Ctrl, Alt or Super. `text` is the shortcut as the page sent it.
Status check_global_use(const platform::KeyCombination& keys, std::string_view text);

}  // namespace wenk::modules::global_shortcut
