// The one queue of work for the user-interface thread, fed from any thread and run in the order
// it was posted: answers and scripts for pages, scheme responses, results of work done elsewhere.
#pragma once

#include <functional>
#include <memory>

namespace wenk::platform::gtk {

class MainQueue {
 public:
  MainQueue();
  // Thread-safe. fn runs on the thread of the default main context, never inline.
  void post(std::function<void()> fn) const;
  // Thread-safe. On the user-interface thread with nothing waiting in the queue, fn runs now
  // (no main-loop turn); otherwise it is posted behind what waits, so order is kept.
  void run_or_post(std::function<void()> fn) const;

  struct State;

 private:
  // Shared with the pending main-loop source and with copies (a scheme request waiting for
  // its answer), so a late drain never touches a dead queue.
  std::shared_ptr<State> state_;
};

}  // namespace wenk::platform::gtk
