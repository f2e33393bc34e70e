/*
 * Checks how accelerator texts become key combinations, using two tables fed straight to
 * parse_accelerator. The first pairs accepted texts with the modifiers, key and character they
 * must give. The second pairs refused texts with the whole error message, so a change of wording
 * fails too. No router or platform takes part, so a bare "q" counts as valid here, although the
 * module refuses to register such a key.
 */
#include <gtest/gtest.h>

#include "modules/global_shortcut/accelerator.h"

namespace wenk::modules::global_shortcut {
namespace {

using platform::Key;
using platform::KeyCombination;

constexpr std::uint8_t kShift = KeyCombination::kShift;
constexpr std::uint8_t kControl = KeyCombination::kControl;
constexpr std::uint8_t kAlt = KeyCombination::kAlt;
constexpr std::uint8_t kSuper = KeyCombination::kSuper;

// Letters are expected in lower case whatever the text says: "CommandOrControl+Shift+C" gives
// U'c', and Shift shows up in the modifier bits alone.
KeyCombination typed(std::uint8_t modifiers, char32_t c) { return {modifiers, Key::kCharacter, c}; }
// The character is 0 for these keys, and the loop below compares it as well, so a stray code point
// on a named key fails the test.
KeyCombination named(std::uint8_t modifiers, Key key) { return {modifiers, key, 0}; }

// Several spellings fold into one bit, and repeats are accepted:
// "CmdOrCtrl+CmdOrControl+CommandOrCtrl+1" leaves just kControl. The plus key has to be spelled
// "Plus", because "+" separates the tokens.
TEST(GlobalShortcutAccelerator, ParsesModifiersAndKeys) {
  const struct {
    std::string text;
    KeyCombination keys;
  } cases[] = {
      {"CommandOrControl+Shift+C", typed(kControl | kShift, U'c')},
      {"Alt+F4", named(kAlt, platform::function_key(4))},
      {"ctrl+shift+k", typed(kControl | kShift, U'k')},
      {" Shift + Ctrl + K ", typed(kControl | kShift, U'k')},
      {"Option+Super+Cmd+Command+Control+X", typed(kAlt | kSuper | kControl, U'x')},
      {"CmdOrCtrl+CmdOrControl+CommandOrCtrl+1", typed(kControl, U'1')},
      {"q", typed(0, U'q')},
      {"KeyQ", typed(0, U'q')},
      {"Digit7", typed(0, U'7')},
      {"F35", named(0, Key::kF35)},
      {"f1", named(0, Key::kF1)},
      {"Shift+Plus", typed(kShift, U'+')},
      {"Quote", typed(0, U'\'')},
      {"Semicolon", typed(0, U';')},
      {";", typed(0, U';')},
      {"Slash", typed(0, U'/')},
      {"Backspace", named(0, Key::kBackspace)},
      {"Enter", named(0, Key::kEnter)},
      {"Space", typed(0, U' ')},
      {"Delete", named(0, Key::kDelete)},
      {"Home", named(0, Key::kHome)},
      {"PageUp", named(0, Key::kPageUp)},
      {"Up", named(0, Key::kUp)},
      {"ArrowUp", named(0, Key::kUp)},
      {"Down", named(0, Key::kDown)},
      {"Left", named(0, Key::kLeft)},
      {"Right", named(0, Key::kRight)},
      {"Escape", named(0, Key::kEscape)},
      {"PrintScreen", named(0, Key::kPrintScreen)},
      {"Pause", named(0, Key::kPause)},
      {"NumpadAdd", named(0, Key::kNumpadAdd)},
      {"Numpad5", named(0, platform::numpad_digit(5))},
      {"AudioVolumeUp", named(0, Key::kVolumeUp)},
      {"MediaPlay", named(0, Key::kMediaPlayPause)},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // Stops the test at a refused text, since the lines below dereference the result.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(parsed->modifiers, c.keys.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.keys.key) << c.text;
    EXPECT_EQ(parsed->character, c.keys.character) << c.text;
  }
  // Asked by combination, texts that differ in order and case are the same shortcut.
  EXPECT_EQ(*parse_accelerator("ctrl+shift+k"), *parse_accelerator("Shift+Ctrl+K"));
  EXPECT_NE(*parse_accelerator("ctrl+k"), *parse_accelerator("ctrl+shift+k"));
}

// The rows also fix which error wins. "A+" reports the empty token, not a bad format, and
// "Ctrl+A+Nope" reports the format, not the unknown key, because something follows the key. In
// "Ctrl+Shift" the last token is taken as the key, so Shift is reported as unidentified.
TEST(GlobalShortcutAccelerator, RefusalTexts) {
  const std::string prefix = "[AcceleratorParseError]: ";
  // Blanks around a token are dropped first, so the middle of "Ctrl+ +A" counts as empty.
  const std::string empty = prefix + "Unexpected empty token while parsing accelerator";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", empty},
      {"Ctrl++", empty},
      {"Ctrl+ +A", empty},
      {"+A", empty},
      {"A+", empty},
      {"A+B", prefix + "Unexpected accelerator string format: \"A+B\""},
      {"Ctrl+A+Shift", prefix + "Unexpected accelerator string format: \"Ctrl+A+Shift\""},
      {"Ctrl+A+Nope", prefix + "Unexpected accelerator string format: \"Ctrl+A+Nope\""},
      {"Ctrl+Nope", prefix + "Couldn't identify \"Nope\" as a valid `KeyCode`"},
      {"Ctrl+ f36 ", prefix + "Couldn't identify \"f36\" as a valid `KeyCode`"},
      {"F0", prefix + "Couldn't identify \"F0\" as a valid `KeyCode`"},
      {"F01", prefix + "Couldn't identify \"F01\" as a valid `KeyCode`"},
      {"Ctrl+é", prefix + "Couldn't identify \"é\" as a valid `KeyCode`"},
      {"KeyAB", prefix + "Couldn't identify \"KeyAB\" as a valid `KeyCode`"},
      {"Ctrl+Shift", prefix + "Couldn't identify \"Shift\" as a valid `KeyCode`"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // The error text can be read only when there is no value, so an accepted text ends the test
    // here.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, c.error) << c.text;
  }
}

}  // namespace
}  // namespace wenk::modules::global_shortcut
