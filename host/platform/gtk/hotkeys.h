// System-wide key combinations: the desktop's shortcuts portal in a Wayland session that offers
// it, else passive key grabs on the X11 root window.
//
// X11: each combination is grabbed four times, with and without Num Lock and Caps Lock, so
// presses count whichever lock is on. A combination another client holds is refused by the X
// server (BadAccess), which is caught and answered as "hotkey already registered: …". Under
// XWayland such grabs only see presses while a window of this program has the focus, which is
// why a Wayland session's portal goes first. Without either (a Wayland session with no portal),
// every grab fails with a clear text.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/gtk/portal_shortcuts.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

// "Ctrl+Shift+K": modifiers in the usual order, the key by its X name; the words of refusals.
std::string describe_keys(const KeyCombination& keys);

class X11Hotkeys {
 public:
  X11Hotkeys();
  ~X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // User-interface thread only, on an X11 display.
  Status grab(const KeyCombination& keys, std::function<void()> pressed);
  void release(const KeyCombination& keys);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class DesktopHotkeys final : public Hotkeys {
 public:
  DesktopHotkeys();
  ~DesktopHotkeys() override;

  // User-interface thread only, once the display is open. The first grab decides the way: in a
  // Wayland session the portal is asked once whether it offers shortcuts, and grabs made
  // meanwhile wait for its answer (at most kMaxWaitingGrabs of them).
  void grab(const KeyCombination& keys, std::function<void()> pressed, Done done) override;
  void release(const KeyCombination& keys) override;

 private:
  enum class Route { Undecided, Asking, Portal, X11, Unavailable };
  struct Waiting {
    KeyCombination keys;
    std::function<void()> pressed;
    Done done;
  };
  void decide(bool portal_offered);
  void route(const KeyCombination& keys, std::function<void()> pressed, Done done);

  Route route_ = Route::Undecided;
  std::deque<Waiting> waiting_;
  X11Hotkeys x11_;
  std::unique_ptr<PortalShortcuts> portal_;
};

}  // namespace wenk::platform::gtk
