#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "modules/global_shortcut/accelerator.h"

namespace wenk::modules::global_shortcut {
namespace {

TEST(GlobalShortcutAccelerator, ParsesModifiersAndKeys) {
  const struct {
    std::string text;
    std::uint8_t modifiers;
    std::uint32_t keysym;
  } cases[] = {
      {"CommandOrControl+Shift+C", kControl | kShift, XK_c},
      {"Alt+F4", kAlt, XK_F4},
      {"ctrl+shift+k", kControl | kShift, XK_k},
      {" Shift + Ctrl + K ", kControl | kShift, XK_k},
      {"Option+Super+Cmd+Command+Control+X", kAlt | kSuper | kControl, XK_x},
      {"CmdOrCtrl+CmdOrControl+CommandOrCtrl+1", kControl, XK_1},
      {"q", 0, XK_q},
      {"KeyQ", 0, XK_q},
      {"Digit7", 0, XK_7},
      {"F35", 0, XK_F35},
      {"f1", 0, XK_F1},
      {"Shift+Plus", kShift, XK_plus},
      {"Quote", 0, XK_apostrophe},
      {"Semicolon", 0, XK_semicolon},
      {";", 0, XK_semicolon},
      {"Slash", 0, XK_slash},
      {"Backspace", 0, XK_BackSpace},
      {"Enter", 0, XK_Return},
      {"Space", 0, XK_space},
      {"Delete", 0, XK_Delete},
      {"Home", 0, XK_Home},
      {"PageUp", 0, XK_Page_Up},
      {"Up", 0, XK_Up},
      {"ArrowUp", 0, XK_Up},
      {"Down", 0, XK_Down},
      {"Left", 0, XK_Left},
      {"Right", 0, XK_Right},
      {"Escape", 0, XK_Escape},
      {"PrintScreen", 0, XK_Print},
      {"Pause", 0, XK_Pause},
      {"NumpadAdd", 0, XK_KP_Add},
      {"Numpad5", 0, XK_KP_5},
      {"AudioVolumeUp", 0, XF86XK_AudioRaiseVolume},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->keysym, c.keysym) << c.text;
  }
  // Asked by combination, texts that differ in order and case are the same shortcut.
  EXPECT_EQ(*parse_accelerator("ctrl+shift+k"), *parse_accelerator("Shift+Ctrl+K"));
  EXPECT_NE(*parse_accelerator("ctrl+k"), *parse_accelerator("ctrl+shift+k"));
}

TEST(GlobalShortcutAccelerator, RefusalTexts) {
  const std::string prefix = "[AcceleratorParseError]: ";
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
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text, c.error) << c.text;
  }
}

}  // namespace
}  // namespace wenk::modules::global_shortcut
