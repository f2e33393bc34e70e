// Work handed to the user-interface thread from any thread, run in the order it was posted.
#pragma once

#include <functional>
#include <memory>

namespace wenk::platform::gtk {

class MainQueue {
 public:
  MainQueue();
  // Thread-safe. fn runs on the thread of the default main context, never inline.
  void post(std::function<void()> fn) const;

  struct State;

 private:
  // Shared with the pending main-loop source, so a late drain never touches a dead queue.
  std::shared_ptr<State> state_;
};

}  // namespace wenk::platform::gtk
