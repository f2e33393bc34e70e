/*
 * Checks the translation of key combinations into X11 keysyms. One test walks a whole range of
 * named keys to show that each has a keysym and shares it with no other; the second compares
 * chosen keys and characters with the constants of the X headers. The first would not notice two
 * keys swapped, which is what the second is for.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/gtk/x11_keysyms.h"

namespace wenk::platform::gtk {
namespace {

KeyCombination named(Key key) { return {0, key, 0}; }

TEST(PlatformX11Keysyms, EveryKeyHasItsOwnKeysym) {
  std::map<std::uint32_t, int> owner;  // keysym → the key that had it first
  // Walks the enum by number, so a key declared outside kBackspace to kF35 is not covered.
  for (int k = static_cast<int>(Key::kBackspace); k <= static_cast<int>(Key::kF35); ++k) {
    const std::uint32_t keysym = x11_keysym(named(static_cast<Key>(k)));
    EXPECT_NE(keysym, 0u) << "key " << k;
    // emplace keeps the entry that is already there, so on a clash `it` still points to the first
    // key and the message can name both.
    const auto [it, fresh] = owner.emplace(keysym, k);
    EXPECT_TRUE(fresh) << "keys " << it->second << " and " << k << " share keysym " << keysym;
  }
}

// Latin-1 characters have keysyms of their own, while later ones are 0x1000000 plus the code
// point: U+0436 gives 0x1000436. Character 0 gives 0, meaning no keysym.
TEST(PlatformX11Keysyms, KeysGrabWhatTheirNamesSay) {
  const struct {
    KeyCombination keys;
    std::uint32_t keysym;
  } cases[] = {
      {{0, Key::kCharacter, U'c'}, XK_c},
      {{0, Key::kCharacter, U'1'}, XK_1},
      {{0, Key::kCharacter, U'+'}, XK_plus},
      {{0, Key::kCharacter, U'\''}, XK_apostrophe},
      {{0, Key::kCharacter, U' '}, XK_space},
      {{0, Key::kCharacter, U'é'}, XK_eacute},
      {{0, Key::kCharacter, U'ж'}, 0x1000436},  // beyond Latin-1: Unicode keysyms
      {{0, Key::kCharacter, 0}, 0},
      {named(function_key(1)), XK_F1},
      {named(function_key(4)), XK_F4},
      {named(Key::kF35), XK_F35},
      {named(numpad_digit(0)), XK_KP_0},
      {named(numpad_digit(5)), XK_KP_5},
      {named(Key::kNumpad9), XK_KP_9},
      {named(Key::kNumpadAdd), XK_KP_Add},
      {named(Key::kEnter), XK_Return},
      {named(Key::kNumpadEnter), XK_KP_Enter},
      {named(Key::kBackspace), XK_BackSpace},
      {named(Key::kPrintScreen), XK_Print},
      {named(Key::kVolumeUp), XF86XK_AudioRaiseVolume},
      {named(Key::kMediaPlayPause), XF86XK_AudioPlay},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x11_keysym(c.keys), c.keysym) << "key " << static_cast<int>(c.keys.key) << " char "
                                             << static_cast<std::uint32_t>(c.keys.character);
  }
}

}  // namespace
}  // namespace wenk::platform::gtk
