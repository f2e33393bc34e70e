/*
 * Workers take tasks from one queue in order and run them outside the lock, so a long task blocks
 * neither posting nor other workers. Destruction sets stopping_ under the same mutex, wakes all
 * workers and joins them.
 */
#include "common/task_pool.h"

#include <algorithm>
#include <iostream>

#include "common/exception_text.h"

namespace wenk {

TaskPool::TaskPool(unsigned threads, std::size_t max_waiting, std::string what)
    : max_waiting_(max_waiting),
      full_text_("too many " + what + " waiting: at most " + std::to_string(max_waiting)) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

Status TaskPool::try_post(Task task) {
  {
    std::lock_guard lock(mutex_);
    // The size check and the push share one lock, so concurrent callers cannot exceed the bound
    // together.
    if (queue_.size() >= max_waiting_) return fail(full_text_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return {};
}

// Skips the max_waiting_ check, so the queue can grow past it; try_post then refuses until it
// drains.
void TaskPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ is set; queued tasks are still run first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task that throws must not take its worker down; whoever waits on it answers itself.
      std::cerr << "task pool: a task failed: " << current_exception_text() << std::endl;
    }
  }
}

}  // namespace wenk
