/*
 * Decides whether a combination may be registered system-wide, from its modifier bits and a table
 * of inclusive key ranges. check_global_use asks types_text only when no command modifier is held.
 * A key absent from the table passes, so a new typing key must be added there to be refused.
 */
#include "modules/global_shortcut/typing_keys.h"

#include <string>

namespace wenk::modules::global_shortcut {
namespace {

using platform::Key;
using platform::KeyCombination;

struct KeyRange {
  Key first;
  Key last;
};

// The numpad digits work as one range only while kNumpad0 to kNumpad9 stay consecutive in
// platform::Key.
constexpr KeyRange kTypingKeys[] = {
    {Key::kCharacter, Key::kCharacter},  // Space, digits, letters, punctuation
    {Key::kBackspace, Key::kBackspace},
    {Key::kTab, Key::kTab},
    {Key::kEnter, Key::kEnter},
    {Key::kDelete, Key::kDelete},
    {Key::kInsert, Key::kInsert},
    {Key::kCapsLock, Key::kCapsLock},
    {Key::kNumLock, Key::kNumLock},
    {Key::kNumpad0, Key::kNumpad9},
    {Key::kNumpadAdd, Key::kNumpadAdd},
    {Key::kNumpadSubtract, Key::kNumpadSubtract},
    {Key::kNumpadMultiply, Key::kNumpadMultiply},
    {Key::kNumpadDivide, Key::kNumpadDivide},
    {Key::kNumpadDecimal, Key::kNumpadDecimal},
    {Key::kNumpadEnter, Key::kNumpadEnter},
    {Key::kNumpadEqual, Key::kNumpadEqual},
};

constexpr std::uint8_t kCommandModifiers = KeyCombination::kControl | KeyCombination::kAlt | KeyCombination::kSuper;

}  // namespace

bool types_text(Key key) {
  for (const auto& range : kTypingKeys) {
    if (key >= range.first && key <= range.last) return true;
  }
  return false;
}

Status check_global_use(const KeyCombination& keys, std::string_view text) {
  // An empty Status means allowed. Alt+Tab passes on its modifier; Shift+Enter leaves the masked
  // bits at 0, matches the table and is refused.
  if ((keys.modifiers & kCommandModifiers) != 0 || !types_text(keys.key)) return {};
  return fail("global shortcut \"" + std::string(text) +
              "\" refused: a key that types or edits text (a letter, digit, punctuation, Space, Enter, Tab, "
              "Backspace, Delete, Insert, a lock key or a numpad key) needs Ctrl, Alt or Super");
}

}  // namespace wenk::modules::global_shortcut
