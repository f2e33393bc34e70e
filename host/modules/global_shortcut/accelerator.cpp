/*
 * Reads a shortcut text from left to right, split at plus signs, gathering modifier bits until a
 * token names the key. Each token is looked up as a modifier first and then handed to key_for,
 * which tries single characters, prefixed forms, function keys and finally the two name tables.
 * Table names are upper case and compared exactly, so tokens must be upper-cased before any
 * lookup. Nothing is kept between calls.
 */
#include "modules/global_shortcut/accelerator.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk::modules::global_shortcut {
namespace {

using platform::Key;
using platform::KeyCombination;

// Starts each failure text of parse_accelerator.
constexpr std::string_view kPrefix = "[AcceleratorParseError]: ";

// One row of a lookup table; the value is a modifier bit, a character or a named key.
template <class Value>
struct Name {
  std::string_view name;
  Value value;
};

// Several names share one bit. As bits are combined with OR, naming a modifier twice, as in
// "Ctrl+Control+C", is accepted and changes nothing.
constexpr Name<std::uint8_t> kModifiers[] = {
    {"ALT", KeyCombination::kAlt},
    {"OPTION", KeyCombination::kAlt},
    {"CTRL", KeyCombination::kControl},
    {"CONTROL", KeyCombination::kControl},
    {"SUPER", KeyCombination::kSuper},
    {"CMD", KeyCombination::kSuper},
    {"COMMAND", KeyCombination::kSuper},
    {"SHIFT", KeyCombination::kShift},
    // Command on macOS, Control everywhere else.
    {"COMMANDORCONTROL", KeyCombination::kControl},
    {"COMMANDORCTRL", KeyCombination::kControl},
    {"CMDORCTRL", KeyCombination::kControl},
    {"CMDORCONTROL", KeyCombination::kControl},
};

// The punctuation keys, by the character each types.
constexpr Name<char32_t> kCharacterKeys[] = {
    {"BACKQUOTE", U'`'},    {"`", U'`'},   {"BACKSLASH", U'\\'}, {"\\", U'\\'}, {"BRACKETLEFT", U'['},
    {"[", U'['},            {"BRACKETRIGHT", U']'}, {"]", U']'},    {"COMMA", U','},  {",", U','},
    {"EQUAL", U'='},        {"=", U'='},   {"MINUS", U'-'},      {"-", U'-'},      {"PERIOD", U'.'},
    {".", U'.'},            {"QUOTE", U'\''}, {"'", U'\''},       {"SEMICOLON", U';'}, {";", U';'},
    {"SLASH", U'/'},        {"/", U'/'},   {"PLUS", U'+'},       {"SPACE", U' '},
};

// The other named keys.
constexpr Name<Key> kKeys[] = {
    {"BACKSPACE", Key::kBackspace},
    {"CAPSLOCK", Key::kCapsLock},
    {"ENTER", Key::kEnter},           {"RETURN", Key::kEnter},
    {"TAB", Key::kTab},
    {"DELETE", Key::kDelete},         {"DEL", Key::kDelete},
    {"END", Key::kEnd},
    {"HOME", Key::kHome},
    {"INSERT", Key::kInsert},
    {"PAGEDOWN", Key::kPageDown},
    {"PAGEUP", Key::kPageUp},
    {"PRINTSCREEN", Key::kPrintScreen},
    {"SCROLLLOCK", Key::kScrollLock},
    {"PAUSE", Key::kPause},
    {"NUMLOCK", Key::kNumLock},
    {"ESCAPE", Key::kEscape},         {"ESC", Key::kEscape},
    {"UP", Key::kUp},                 {"ARROWUP", Key::kUp},
    {"DOWN", Key::kDown},             {"ARROWDOWN", Key::kDown},
    {"LEFT", Key::kLeft},             {"ARROWLEFT", Key::kLeft},
    {"RIGHT", Key::kRight},           {"ARROWRIGHT", Key::kRight},
    {"NUMPADADD", Key::kNumpadAdd},   {"NUMADD", Key::kNumpadAdd},
    {"NUMPADSUBTRACT", Key::kNumpadSubtract}, {"NUMSUB", Key::kNumpadSubtract},
    {"NUMPADMULTIPLY", Key::kNumpadMultiply}, {"NUMMULT", Key::kNumpadMultiply},
    {"NUMPADDIVIDE", Key::kNumpadDivide}, {"NUMDIV", Key::kNumpadDivide},
    {"NUMPADDECIMAL", Key::kNumpadDecimal}, {"NUMDEC", Key::kNumpadDecimal},
    {"NUMPADENTER", Key::kNumpadEnter},
    {"NUMPADEQUAL", Key::kNumpadEqual},
    {"AUDIOVOLUMEDOWN", Key::kVolumeDown}, {"VOLUMEDOWN", Key::kVolumeDown},
    {"AUDIOVOLUMEUP", Key::kVolumeUp}, {"VOLUMEUP", Key::kVolumeUp},
    {"AUDIOVOLUMEMUTE", Key::kVolumeMute}, {"VOLUMEMUTE", Key::kVolumeMute},
    // Keyboards have one play key: both names mean it.
    {"MEDIAPLAY", Key::kMediaPlayPause},
    {"MEDIAPLAYPAUSE", Key::kMediaPlayPause},
    {"MEDIAPAUSE", Key::kMediaPause},
    {"MEDIASTOP", Key::kMediaStop},
    {"MEDIATRACKNEXT", Key::kMediaNext},
    {"MEDIATRACKPREV", Key::kMediaPrevious}, {"MEDIATRACKPREVIOUS", Key::kMediaPrevious},
};

// small_number reads at most two digits, so raising this above 99 would need a change there too.
constexpr int kFunctionKeys = 35;  // F1 to F35

// Gives the first row with exactly this name, or null. The pointer leads into a constant table and
// stays valid.
template <class Value, std::size_t N>
const Name<Value>* find(const Name<Value> (&table)[N], std::string_view name) {
  const auto it = std::find_if(std::begin(table), std::end(table), [&](const auto& n) { return n.name == name; });
  return it == std::end(table) ? nullptr : it;
}

// A decimal number 1..limit written without sign or leading zero; 0 otherwise.
int small_number(std::string_view digits, int limit) {
  // Turns away "", "0", "05" and anything of three or more characters. The length limit also keeps
  // the sum below from overflowing, and 0 can mean failure because it is never a valid number.
  if (digits.empty() || digits.size() > 2 || digits.front() == '0') return 0;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // With a limit of 35, "35" becomes 3, then 3 * 10 + 5 = 35 and passes; "36" gives 0.
  return value <= limit ? value : 0;
}

// The character has meaning beside Key::kCharacter; named keys carry 0 there. Both helpers leave
// the modifiers at 0, as the caller gathers those itself.
KeyCombination character_key(char32_t c) { return KeyCombination{0, Key::kCharacter, c}; }
KeyCombination named_key(Key key) { return KeyCombination{0, key, 0}; }

// The key alone (no modifiers) that an upper-cased token names.
std::optional<KeyCombination> key_for(const std::string& name) {
  // Letters type their lower case.
  auto letter_or_digit = [](std::string_view s) -> std::optional<KeyCombination> {
    // Also guards the s[0] reads below against an empty view.
    if (s.size() != 1) return std::nullopt;
    // "C" becomes 'C' - 'A' + 'a', which is 'c'.
    if (s[0] >= 'A' && s[0] <= 'Z') return character_key(static_cast<char32_t>(s[0] - 'A' + 'a'));
    if (s[0] >= '0' && s[0] <= '9') return character_key(static_cast<char32_t>(s[0]));
    return std::nullopt;
  };
  if (auto key = letter_or_digit(name)) return key;
  const std::string_view view(name);
  // The range is checked before the last character is passed on, because letter_or_digit takes
  // digits as well: without it "KEY5" would be accepted as the digit 5. The DIGIT form needs its
  // check for the same reason.
  if (view.starts_with("KEY") && view.size() == 4 && view[3] >= 'A' && view[3] <= 'Z') return letter_or_digit(view.substr(3));
  if (view.starts_with("DIGIT") && view.size() == 6 && view[5] >= '0' && view[5] <= '9') return letter_or_digit(view.substr(5));
  // "NUMPAD7" is a key of its own, unlike "7" or "DIGIT7", which are characters. Longer names such
  // as "NUMPADADD" fail the length test and are found in kKeys below.
  if (view.starts_with("NUMPAD") && view.size() == 7 && view[6] >= '0' && view[6] <= '9') {
    return named_key(platform::numpad_digit(view[6] - '0'));
  }
  // A lone "F" has already been returned as the letter. "F12" gives 12 here; "F36" gives 0, falls
  // through to the tables, matches nothing and ends as unknown.
  if (view.starts_with("F")) {
    if (const int n = small_number(view.substr(1), kFunctionKeys)) return named_key(platform::function_key(n));
  }
  if (const auto* key = find(kCharacterKeys, view)) return character_key(key->value);
  if (const auto* key = find(kKeys, view)) return named_key(key->value);
  return std::nullopt;
}

}  // namespace

// "CommandOrControl+Shift+C" sets the control bit, adds the shift bit, then stores Key::kCharacter
// with 'c'.
Result<KeyCombination> parse_accelerator(std::string_view text) {
  KeyCombination accelerator;
  bool have_key = false;
  std::string_view last_token;
  std::size_t start = 0;
  while (true) {
    // A plus sign always separates, so it cannot stand for a key: "Ctrl++" yields an empty second
    // token and fails. That key is written "PLUS".
    const std::size_t plus = text.find('+', start);
    const std::string_view token = trim_c_space(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // Covers an empty text, a leading or trailing plus and a token of nothing but spaces.
    if (token.empty()) return fail(std::string(kPrefix) + "Unexpected empty token while parsing accelerator");
    // The upper-cased copy is for lookups; failure texts quote the token as it was written.
    const std::string name = ascii_upper(token);
    if (const auto* modifier = find(kModifiers, name)) {
      // Modifiers come before the key.
      if (have_key) return fail(std::string(kPrefix) + "Unexpected accelerator string format: \"" + std::string(text) + "\"");
      accelerator.modifiers |= modifier->value;
    } else {
      // A second key is refused before it is looked up, so "A+Nonsense" is reported as a bad
      // format, not as an unknown key.
      if (have_key) return fail(std::string(kPrefix) + "Unexpected accelerator string format: \"" + std::string(text) + "\"");
      const auto key = key_for(name);
      if (!key) return fail(std::string(kPrefix) + "Couldn't identify \"" + std::string(token) + "\" as a valid `KeyCode`");
      accelerator.key = key->key;
      accelerator.character = key->character;
      have_key = true;
    }
    // Kept for the failure after the loop: "Ctrl+Shift" has no key, and its text names "Shift".
    last_token = token;
    if (plus == std::string_view::npos) break;
    // After a trailing plus, start equals the text's length. substr allows that and gives an empty
    // token, which the next round refuses.
    start = plus + 1;
  }
  // Modifiers alone name no key: the last one was meant as the key.
  if (!have_key) return fail(std::string(kPrefix) + "Couldn't identify \"" + std::string(last_token) + "\" as a valid `KeyCode`");
  return accelerator;
}

}  // namespace wenk::modules::global_shortcut
