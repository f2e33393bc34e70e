// System-wide key combinations on X11: passive key grabs on the root window.
//
// Each combination is grabbed four times, with and without Num Lock and Caps Lock, so presses
// count whichever lock is on. A combination another client holds is refused by the X server
// (BadAccess), which is caught and answered as "hotkey already registered: …". Without an X11
// display (a Wayland session) nothing can be grabbed: every grab fails with a clear text.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace wenk::platform::gtk {

class X11Hotkeys final : public Hotkeys {
 public:
  X11Hotkeys();
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // User-interface thread only, once the display is open.
  Status grab(const KeyCombination& keys, std::function<void()> pressed) override;
  void release(const KeyCombination& keys) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace wenk::platform::gtk
