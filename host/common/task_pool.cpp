#include "common/task_pool.h"

#include <iostream>

#include "common/exception_text.h"

namespace wenk {

TaskPool::TaskPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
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

void TaskPool::spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

bool TaskPool::try_spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (max_queued_ != 0 && queue_.size() >= max_queued_) return false;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
  return true;
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws must not take the whole pool down.
    try {
      fn();
    } catch (...) {
      // A task that throws must not take its worker down; whoever waits on it answers itself.
      std::cerr << "task pool: a task failed: " << current_exception_text() << std::endl;
    }
  }
}

}  // namespace wenk
