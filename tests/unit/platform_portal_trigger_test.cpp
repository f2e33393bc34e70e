#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "platform/gtk/portal_trigger.h"
#include "platform/gtk/x11_keysyms.h"

namespace wenk::platform::gtk {
namespace {

// Keysym names as the X headers define them (the XKB names are the same): "BackSpace",
// "XF86AudioPlay", each with its value.
std::map<std::string, std::uint32_t> keysym_names() {
  std::map<std::string, std::uint32_t> names;
  const std::regex define(R"(^#define (XF86)?XK_(\w+)\s+0x([0-9a-fA-F]+))");
  for (const char* header : {"/usr/include/X11/keysymdef.h", "/usr/include/X11/XF86keysym.h"}) {
    std::ifstream in(header);
    EXPECT_TRUE(in) << header;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_search(line, m, define)) continue;
      names.emplace(m[1].str() + m[2].str(), static_cast<std::uint32_t>(std::stoul(m[3].str(), nullptr, 16)));
    }
  }
  return names;
}

// The portal's name of each key and the keysym the X11 grabs use must be the same key.
TEST(PlatformPortalTrigger, NamesAreTheKeysymsOfTheSameKeys) {
  const auto names = keysym_names();
  ASSERT_GT(names.size(), 1000u) << "the keysym headers were read";
  std::vector<KeyCombination> keys;
  for (int k = static_cast<int>(Key::kBackspace); k <= static_cast<int>(Key::kF35); ++k) {
    keys.push_back({0, static_cast<Key>(k), 0});
  }
  for (char32_t c = U' '; c <= U'~'; ++c) {
    if (c < U'A' || c > U'Z') keys.push_back({0, Key::kCharacter, c});  // letters come lower-cased
  }
  for (const auto& key : keys) {
    const std::string name = portal_key_name(key);
    const auto found = names.find(name);
    ASSERT_NE(found, names.end()) << "key " << static_cast<int>(key.key) << " char " << static_cast<std::uint32_t>(key.character) << " named \""
                                  << name << "\"";
    EXPECT_EQ(found->second, x11_keysym(key)) << name;
  }
}

TEST(PlatformPortalTrigger, Triggers) {
  using K = KeyCombination;
  const struct {
    KeyCombination keys;
    std::string trigger;
  } cases[] = {
      {{K::kControl | K::kShift, Key::kCharacter, U'k'}, "CTRL+SHIFT+k"},
      {{K::kAlt, function_key(4), 0}, "ALT+F4"},
      {{K::kSuper, Key::kPageUp, 0}, "LOGO+Page_Up"},
      {{K::kSuper | K::kShift | K::kAlt | K::kControl, numpad_digit(5), 0}, "CTRL+ALT+SHIFT+LOGO+KP_5"},
      {{K::kControl, Key::kCharacter, U'+'}, "CTRL+plus"},
      {{K::kControl, Key::kCharacter, U'K'}, "CTRL+k"},
      {{0, Key::kMediaPlayPause, 0}, "XF86AudioPlay"},
      {{K::kAlt, Key::kCharacter, U'\u00e9'}, "ALT+U00E9"},
      {{K::kAlt, Key::kCharacter, U'\u20ac'}, "ALT+U20AC"},
      {{K::kAlt, Key::kCharacter, U'\U0001F600'}, "ALT+U1F600"},
      {{K::kAlt, Key::kCharacter, U'\t'}, ""},    // a control character names no key
      {{K::kAlt, Key::kCharacter, 0x110000}, ""},  // nor does a number past Unicode
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portal_trigger(c.keys), c.trigger) << "char " << static_cast<std::uint32_t>(c.keys.character);
  }
}

}  // namespace
}  // namespace wenk::platform::gtk
