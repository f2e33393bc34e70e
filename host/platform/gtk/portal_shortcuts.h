// System-wide shortcuts through the desktop's GlobalShortcuts portal on the session bus, the one
// way a Wayland session hands key presses to a program whose window does not have the focus.
//
// Each combination gets a session of its own with one shortcut in it, so releasing one is
// closing its session. A request's outcome comes as a Response signal on a request object whose
// path the call's handle_token decides; the signal is watched before the call is made. The
// desktop may first ask the user, so outcomes arrive later, on the user-interface thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace wenk::platform::gtk {

// At most this many grabs wait for the desktop at once; more are refused with kTooManyWaiting.
inline constexpr std::size_t kMaxWaitingGrabs = 16;
inline constexpr std::string_view kTooManyWaiting =
    "Unable to register accelerator: 16 shortcuts are already waiting for the desktop's answer";
// A request the desktop has not answered by then fails.
inline constexpr unsigned kPortalAnswerSeconds = 120;

class PortalShortcuts {
 public:
  PortalShortcuts();
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // User-interface thread only. Asks once whether the desktop offers the portal; `done` runs
  // on the user-interface thread with the answer (false also when the bus cannot be reached).
  void probe(std::function<void(bool offered)> done);
  // Fails with "hotkey already registered: …" for keys held or waiting, or with the desktop's
  // refusal.
  void bind(const KeyCombination& keys, std::function<void()> pressed, Hotkeys::Done done);
  void release(const KeyCombination& keys);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace wenk::platform::gtk
