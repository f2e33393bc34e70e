// The two places work runs: the user-interface thread and a pool of workers.
#pragma once

#include <functional>

namespace wenk {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Runs fn on a worker thread.
  virtual void spawn(std::function<void()> fn) = 0;
  // Runs fn on the user-interface thread (soon, never inline). Safe from any thread.
  virtual void post_main(std::function<void()> fn) = 0;
};

}  // namespace wenk
