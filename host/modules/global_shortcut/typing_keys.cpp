#include "modules/global_shortcut/typing_keys.h"

#include <string>

#include <X11/keysym.h>

namespace wenk::modules::global_shortcut {
namespace {

struct KeyRange {
  std::uint32_t first;
  std::uint32_t last;
};

constexpr KeyRange kTypingKeys[] = {
    {XK_space, XK_asciitilde},     // Space, digits, letters, punctuation
    {XK_BackSpace, XK_Tab},        {XK_Return, XK_Return}, {XK_Delete, XK_Delete}, {XK_Insert, XK_Insert},
    {XK_Caps_Lock, XK_Caps_Lock},  {XK_Num_Lock, XK_Num_Lock},
    {XK_KP_Space, XK_KP_Equal},    // the numpad, its Enter and operators included
};

constexpr std::uint8_t kCommandModifiers = kControl | kAlt | kSuper;

}  // namespace

bool types_text(std::uint32_t keysym) {
  for (const auto& range : kTypingKeys) {
    if (keysym >= range.first && keysym <= range.last) return true;
  }
  return false;
}

Status check_global_use(const Accelerator& accelerator, std::string_view text) {
  if ((accelerator.modifiers & kCommandModifiers) != 0 || !types_text(accelerator.keysym)) return {};
  return fail("global shortcut \"" + std::string(text) +
              "\" refused: a key that types or edits text (a letter, digit, punctuation, Space, Enter, Tab, "
              "Backspace, Delete, Insert, a lock key or a numpad key) needs Ctrl, Alt or Super");
}

}  // namespace wenk::modules::global_shortcut
