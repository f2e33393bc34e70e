// A key combination as the desktop's shortcuts portal writes a trigger: modifier words in upper
// case, then the key by its XKB keysym name, joined by "+" ("CTRL+SHIFT+k", "ALT+F4",
// "LOGO+Page_Up"). Free of GTK, so the table is checked without a display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keys.h"

namespace wenk::platform::gtk {

inline constexpr std::pair<Key, std::string_view> kPortalKeyNames[] = {
    {Key::kBackspace, "BackSpace"},
    {Key::kTab, "Tab"},
    {Key::kEnter, "Return"},
    {Key::kEscape, "Escape"},
    {Key::kDelete, "Delete"},
    {Key::kInsert, "Insert"},
    {Key::kHome, "Home"},
    {Key::kEnd, "End"},
    {Key::kPageUp, "Page_Up"},
    {Key::kPageDown, "Page_Down"},
    {Key::kUp, "Up"},
    {Key::kDown, "Down"},
    {Key::kLeft, "Left"},
    {Key::kRight, "Right"},
    {Key::kPrintScreen, "Print"},
    {Key::kScrollLock, "Scroll_Lock"},
    {Key::kPause, "Pause"},
    {Key::kCapsLock, "Caps_Lock"},
    {Key::kNumLock, "Num_Lock"},
    {Key::kNumpadAdd, "KP_Add"},
    {Key::kNumpadSubtract, "KP_Subtract"},
    {Key::kNumpadMultiply, "KP_Multiply"},
    {Key::kNumpadDivide, "KP_Divide"},
    {Key::kNumpadDecimal, "KP_Decimal"},
    {Key::kNumpadEnter, "KP_Enter"},
    {Key::kNumpadEqual, "KP_Equal"},
    {Key::kVolumeDown, "XF86AudioLowerVolume"},
    {Key::kVolumeUp, "XF86AudioRaiseVolume"},
    {Key::kVolumeMute, "XF86AudioMute"},
    {Key::kMediaPlayPause, "XF86AudioPlay"},
    {Key::kMediaPause, "XF86AudioPause"},
    {Key::kMediaStop, "XF86AudioStop"},
    {Key::kMediaNext, "XF86AudioNext"},
    {Key::kMediaPrevious, "XF86AudioPrev"},
};

// The printable ASCII characters that are not letters or digits, by keysym name.
inline constexpr std::pair<char32_t, std::string_view> kPortalCharacterNames[] = {
    {U' ', "space"},        {U'!', "exclam"},      {U'"', "quotedbl"},    {U'#', "numbersign"},
    {U'$', "dollar"},       {U'%', "percent"},     {U'&', "ampersand"},   {U'\'', "apostrophe"},
    {U'(', "parenleft"},    {U')', "parenright"},  {U'*', "asterisk"},    {U'+', "plus"},
    {U',', "comma"},        {U'-', "minus"},       {U'.', "period"},      {U'/', "slash"},
    {U':', "colon"},        {U';', "semicolon"},   {U'<', "less"},        {U'=', "equal"},
    {U'>', "greater"},      {U'?', "question"},    {U'@', "at"},          {U'[', "bracketleft"},
    {U'\\', "backslash"},   {U']', "bracketright"}, {U'^', "asciicircum"}, {U'_', "underscore"},
    {U'`', "grave"},        {U'{', "braceleft"},   {U'|', "bar"},         {U'}', "braceright"},
    {U'~', "asciitilde"},
};

// The key's keysym name; empty for a key without one (a control character).
inline std::string portal_key_name(const KeyCombination& keys) {
  if (keys.key == Key::kCharacter) {
    const char32_t c = keys.character;
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) return std::string(1, static_cast<char>(c));
    if (c >= U'A' && c <= U'Z') return std::string(1, static_cast<char>(c - U'A' + U'a'));
    for (const auto& [character, name] : kPortalCharacterNames) {
      if (character == c) return std::string(name);
    }
    // Any other character by its code point: "U" and at least four upper-case hex digits.
    if (c < 0xa0 || c > 0x10ffff) return {};
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (std::uint32_t rest = c; rest != 0; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xf]);
    while (digits.size() < 4) digits.insert(digits.begin(), '0');
    return "U" + digits;
  }
  const auto number = [&](Key first) { return static_cast<int>(keys.key) - static_cast<int>(first); };
  if (keys.key >= Key::kNumpad0 && keys.key <= Key::kNumpad9) return "KP_" + std::to_string(number(Key::kNumpad0));
  if (keys.key >= Key::kF1 && keys.key <= Key::kF35) return "F" + std::to_string(number(Key::kF1) + 1);
  for (const auto& [key, name] : kPortalKeyNames) {
    if (key == keys.key) return std::string(name);
  }
  return {};
}

// The whole trigger; empty when the key has no name.
inline std::string portal_trigger(const KeyCombination& keys) {
  std::string key = portal_key_name(keys);
  if (key.empty()) return {};
  const std::pair<std::uint8_t, std::string_view> modifiers[] = {
      {KeyCombination::kControl, "CTRL"},
      {KeyCombination::kAlt, "ALT"},
      {KeyCombination::kShift, "SHIFT"},
      {KeyCombination::kSuper, "LOGO"},
  };
  std::string text;
  for (const auto& [bit, word] : modifiers) {
    if (keys.modifiers & bit) (text += word) += '+';
  }
  return text + key;
}

}  // namespace wenk::platform::gtk
