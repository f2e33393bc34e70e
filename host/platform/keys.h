// Key combinations named by what the keys are, not by any window system's numbers: each
// backend maps them to its own key codes.
#pragma once

#include <cstdint>

namespace wenk::platform {

enum class Key : std::uint8_t {
  kCharacter,  // the key that types `character` (letters in lower case, digits, punctuation, space)
  kBackspace,
  kTab,
  kEnter,
  kEscape,
  kDelete,
  kInsert,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kLeft,
  kRight,
  kPrintScreen,
  kScrollLock,
  kPause,
  kCapsLock,
  kNumLock,
  kNumpadAdd,
  kNumpadSubtract,
  kNumpadMultiply,
  kNumpadDivide,
  kNumpadDecimal,
  kNumpadEnter,
  kNumpadEqual,
  kVolumeDown,
  kVolumeUp,
  kVolumeMute,
  kMediaPlayPause,
  kMediaPause,
  kMediaStop,
  kMediaNext,
  kMediaPrevious,
  kNumpad0,  // kNumpad0 + n is numpad digit n (0 to 9)
  kNumpad9 = static_cast<std::uint8_t>(kNumpad0) + 9,
  kF1,  // kF1 + n - 1 is function key n (1 to 35)
  kF35 = static_cast<std::uint8_t>(kF1) + 34,
};

constexpr Key numpad_digit(int n) { return static_cast<Key>(static_cast<int>(Key::kNumpad0) + n); }
constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }

// A key combination held for the whole desktop.
struct KeyCombination {
  enum : std::uint8_t { kShift = 1 << 0, kControl = 1 << 1, kAlt = 1 << 2, kSuper = 1 << 3 };
  std::uint8_t modifiers = 0;
  Key key = Key::kCharacter;
  char32_t character = 0;  // for Key::kCharacter only; 0 otherwise
  auto operator<=>(const KeyCombination&) const = default;
};

}  // namespace wenk::platform
