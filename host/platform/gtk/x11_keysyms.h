// The X keysym of each key the platform names: what the hotkeys backend grabs. Free of GTK, so
// the table is checked without a display.
#pragma once

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstdint>
#include <utility>

#include "platform/keys.h"

namespace wenk::platform::gtk {

inline constexpr std::pair<Key, std::uint32_t> kX11NamedKeys[] = {
    {Key::kBackspace, XK_BackSpace},
    {Key::kTab, XK_Tab},
    {Key::kEnter, XK_Return},
    {Key::kEscape, XK_Escape},
    {Key::kDelete, XK_Delete},
    {Key::kInsert, XK_Insert},
    {Key::kHome, XK_Home},
    {Key::kEnd, XK_End},
    {Key::kPageUp, XK_Page_Up},
    {Key::kPageDown, XK_Page_Down},
    {Key::kUp, XK_Up},
    {Key::kDown, XK_Down},
    {Key::kLeft, XK_Left},
    {Key::kRight, XK_Right},
    {Key::kPrintScreen, XK_Print},
    {Key::kScrollLock, XK_Scroll_Lock},
    {Key::kPause, XK_Pause},
    {Key::kCapsLock, XK_Caps_Lock},
    {Key::kNumLock, XK_Num_Lock},
    {Key::kNumpadAdd, XK_KP_Add},
    {Key::kNumpadSubtract, XK_KP_Subtract},
    {Key::kNumpadMultiply, XK_KP_Multiply},
    {Key::kNumpadDivide, XK_KP_Divide},
    {Key::kNumpadDecimal, XK_KP_Decimal},
    {Key::kNumpadEnter, XK_KP_Enter},
    {Key::kNumpadEqual, XK_KP_Equal},
    {Key::kVolumeDown, XF86XK_AudioLowerVolume},
    {Key::kVolumeUp, XF86XK_AudioRaiseVolume},
    {Key::kVolumeMute, XF86XK_AudioMute},
    {Key::kMediaPlayPause, XF86XK_AudioPlay},
    {Key::kMediaPause, XF86XK_AudioPause},
    {Key::kMediaStop, XF86XK_AudioStop},
    {Key::kMediaNext, XF86XK_AudioNext},
    {Key::kMediaPrevious, XF86XK_AudioPrev},
};

// 0 for a key X has no keysym for.
constexpr std::uint32_t x11_keysym(const KeyCombination& keys) {
  if (keys.key == Key::kCharacter) {
    const char32_t c = keys.character;
    // Latin-1 characters are their own keysyms; the rest of Unicode sits at 0x1000000 + c.
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    if (c >= 0x100 && c <= 0x10ffff) return 0x1000000 + c;
    return 0;
  }
  if (keys.key >= Key::kNumpad0 && keys.key <= Key::kNumpad9) {
    return XK_KP_0 + (static_cast<std::uint32_t>(keys.key) - static_cast<std::uint32_t>(Key::kNumpad0));
  }
  if (keys.key >= Key::kF1 && keys.key <= Key::kF35) {
    return XK_F1 + (static_cast<std::uint32_t>(keys.key) - static_cast<std::uint32_t>(Key::kF1));
  }
  for (const auto& [key, keysym] : kX11NamedKeys) {
    if (key == keys.key) return keysym;
  }
  return 0;
}

}  // namespace wenk::platform::gtk
