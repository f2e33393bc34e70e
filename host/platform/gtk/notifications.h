// System notifications through org.freedesktop.Notifications on the session bus.
//
// Notifications travel on a bus connection of their own, which does not end the program when the
// bus closes it (the shared session connection would: too large a message is enough); a closed
// connection is replaced by a new one for the next notification. Before each notification the
// server is asked for its capabilities, and when it reads the body as markup, the body is escaped.
//
// Every call is asynchronous: a notification server that hangs or is missing costs the
// user-interface thread nothing. Calls in flight are bounded; later notifications wait their
// turn, and past a bound they are dropped. Failures are logged once until a notification gets
// through again, so a desktop without a server does not fill the log.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace wenk::platform::gtk {

class BusNotifier final : public Notifier {
 public:
  BusNotifier();
  ~BusNotifier() override;
  BusNotifier(const BusNotifier&) = delete;
  BusNotifier& operator=(const BusNotifier&) = delete;

  // User-interface thread only: the bus answers on the thread's default main context.
  void show(const Notification& notification) override;

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the calls in flight
};

}  // namespace wenk::platform::gtk
