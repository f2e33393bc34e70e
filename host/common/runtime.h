// Where background work runs: a pool of workers. (Work for the user-interface thread goes
// through the platform's post_main.)
#pragma once

#include <functional>

namespace wenk {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs fn on a worker thread.
  virtual void spawn(std::function<void()> fn) = 0;
};

}  // namespace wenk
