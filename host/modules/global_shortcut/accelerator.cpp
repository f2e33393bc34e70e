#include "modules/global_shortcut/accelerator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk::modules::global_shortcut {
namespace {

constexpr std::string_view kPrefix = "[AcceleratorParseError]: ";

struct Name {
  std::string_view name;
  std::uint32_t value;
};

constexpr Name kModifiers[] = {
    {"ALT", kAlt},
    {"OPTION", kAlt},
    {"CTRL", kControl},
    {"CONTROL", kControl},
    {"SUPER", kSuper},
    {"CMD", kSuper},
    {"COMMAND", kSuper},
    {"SHIFT", kShift},
    // Command on macOS, Control everywhere else.
    {"COMMANDORCONTROL", kControl},
    {"COMMANDORCTRL", kControl},
    {"CMDORCTRL", kControl},
    {"CMDORCONTROL", kControl},
};

// Key names other than letters, digits and function keys: key-code names and short names.
constexpr Name kKeys[] = {
    {"BACKQUOTE", XK_grave},        {"`", XK_grave},
    {"BACKSLASH", XK_backslash},    {"\\", XK_backslash},
    {"BRACKETLEFT", XK_bracketleft}, {"[", XK_bracketleft},
    {"BRACKETRIGHT", XK_bracketright}, {"]", XK_bracketright},
    {"COMMA", XK_comma},            {",", XK_comma},
    {"EQUAL", XK_equal},            {"=", XK_equal},
    {"MINUS", XK_minus},            {"-", XK_minus},
    {"PERIOD", XK_period},          {".", XK_period},
    {"QUOTE", XK_apostrophe},       {"'", XK_apostrophe},
    {"SEMICOLON", XK_semicolon},    {";", XK_semicolon},
    {"SLASH", XK_slash},            {"/", XK_slash},
    {"PLUS", XK_plus},
    {"BACKSPACE", XK_BackSpace},
    {"CAPSLOCK", XK_Caps_Lock},
    {"ENTER", XK_Return},           {"RETURN", XK_Return},
    {"SPACE", XK_space},
    {"TAB", XK_Tab},
    {"DELETE", XK_Delete},          {"DEL", XK_Delete},
    {"END", XK_End},
    {"HOME", XK_Home},
    {"INSERT", XK_Insert},
    {"PAGEDOWN", XK_Page_Down},
    {"PAGEUP", XK_Page_Up},
    {"PRINTSCREEN", XK_Print},
    {"SCROLLLOCK", XK_Scroll_Lock},
    {"PAUSE", XK_Pause},
    {"NUMLOCK", XK_Num_Lock},
    {"ESCAPE", XK_Escape},          {"ESC", XK_Escape},
    {"UP", XK_Up},                  {"ARROWUP", XK_Up},
    {"DOWN", XK_Down},              {"ARROWDOWN", XK_Down},
    {"LEFT", XK_Left},              {"ARROWLEFT", XK_Left},
    {"RIGHT", XK_Right},            {"ARROWRIGHT", XK_Right},
    {"NUMPADADD", XK_KP_Add},       {"NUMADD", XK_KP_Add},
    {"NUMPADSUBTRACT", XK_KP_Subtract}, {"NUMSUB", XK_KP_Subtract},
    {"NUMPADMULTIPLY", XK_KP_Multiply}, {"NUMMULT", XK_KP_Multiply},
    {"NUMPADDIVIDE", XK_KP_Divide}, {"NUMDIV", XK_KP_Divide},
    {"NUMPADDECIMAL", XK_KP_Decimal}, {"NUMDEC", XK_KP_Decimal},
    {"NUMPADENTER", XK_KP_Enter},
    {"NUMPADEQUAL", XK_KP_Equal},
    {"AUDIOVOLUMEDOWN", XF86XK_AudioLowerVolume}, {"VOLUMEDOWN", XF86XK_AudioLowerVolume},
    {"AUDIOVOLUMEUP", XF86XK_AudioRaiseVolume}, {"VOLUMEUP", XF86XK_AudioRaiseVolume},
    {"AUDIOVOLUMEMUTE", XF86XK_AudioMute}, {"VOLUMEMUTE", XF86XK_AudioMute},
    {"MEDIAPLAY", XF86XK_AudioPlay},
    {"MEDIAPAUSE", XF86XK_AudioPause},
    {"MEDIAPLAYPAUSE", XF86XK_AudioPlay},
    {"MEDIASTOP", XF86XK_AudioStop},
    {"MEDIATRACKNEXT", XF86XK_AudioNext},
    {"MEDIATRACKPREV", XF86XK_AudioPrev}, {"MEDIATRACKPREVIOUS", XF86XK_AudioPrev},
};

constexpr int kFunctionKeys = 35;  // F1 to F35

template <std::size_t N>
const Name* find(const Name (&table)[N], std::string_view name) {
  const auto it = std::find_if(std::begin(table), std::end(table), [&](const Name& n) { return n.name == name; });
  return it == std::end(table) ? nullptr : it;
}

// A decimal number 1..limit written without sign or leading zero; 0 otherwise.
int small_number(std::string_view digits, int limit) {
  if (digits.empty() || digits.size() > 2 || digits.front() == '0') return 0;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= limit ? value : 0;
}

std::optional<std::uint32_t> key_for(const std::string& name) {
  auto letter_or_digit = [](std::string_view s) -> std::optional<std::uint32_t> {
    if (s.size() != 1) return std::nullopt;
    if (s[0] >= 'A' && s[0] <= 'Z') return XK_a + static_cast<std::uint32_t>(s[0] - 'A');
    if (s[0] >= '0' && s[0] <= '9') return XK_0 + static_cast<std::uint32_t>(s[0] - '0');
    return std::nullopt;
  };
  if (auto key = letter_or_digit(name)) return key;
  const std::string_view view(name);
  if (view.starts_with("KEY") && view.size() == 4 && view[3] >= 'A' && view[3] <= 'Z') return letter_or_digit(view.substr(3));
  if (view.starts_with("DIGIT") && view.size() == 6 && view[5] >= '0' && view[5] <= '9') return letter_or_digit(view.substr(5));
  if (view.starts_with("NUMPAD") && view.size() == 7 && view[6] >= '0' && view[6] <= '9') {
    return XK_KP_0 + static_cast<std::uint32_t>(view[6] - '0');
  }
  if (view.starts_with("F")) {
    if (const int n = small_number(view.substr(1), kFunctionKeys)) return XK_F1 + static_cast<std::uint32_t>(n - 1);
  }
  if (const Name* key = find(kKeys, view)) return key->value;
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  bool have_key = false;
  std::string_view last_token;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view token = trim_c_space(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (token.empty()) return fail(std::string(kPrefix) + "Unexpected empty token while parsing accelerator");
    const std::string name = ascii_upper(token);
    if (const Name* modifier = find(kModifiers, name)) {
      // Modifiers come before the key.
      if (have_key) return fail(std::string(kPrefix) + "Unexpected accelerator string format: \"" + std::string(text) + "\"");
      accelerator.modifiers |= static_cast<std::uint8_t>(modifier->value);
    } else {
      if (have_key) return fail(std::string(kPrefix) + "Unexpected accelerator string format: \"" + std::string(text) + "\"");
      const auto key = key_for(name);
      if (!key) return fail(std::string(kPrefix) + "Couldn't identify \"" + std::string(token) + "\" as a valid `KeyCode`");
      accelerator.keysym = *key;
      have_key = true;
    }
    last_token = token;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone name no key: the last one was meant as the key.
  if (!have_key) return fail(std::string(kPrefix) + "Couldn't identify \"" + std::string(last_token) + "\" as a valid `KeyCode`");
  return accelerator;
}

}  // namespace wenk::modules::global_shortcut
