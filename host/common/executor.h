// Where a piece of work runs: a worker pool or the user-interface thread's queue. Callers name the
// executor; whoever completes the work (a pool, the HTTP client) hands the continuation to it.
#pragma once

#include <functional>

#include "common/result.h"

namespace wenk {

using Task = std::function<void()>;

class Executor {
 public:
  virtual ~Executor() = default;
  // New work from outside (a page's call): queued unless the queue is at its bound, in which
  // case nothing runs and the failure carries the text the caller answers.
  virtual Status try_post(Task task) = 0;
  // The next step of work admitted earlier (a completion, a message read elsewhere): always
  // queued, so admitted work is never lost half-way. Such steps are bounded by what was
  // admitted: each admitted call has at most one step waiting at a time.
  virtual void post(Task task) = 0;
};

}  // namespace wenk
