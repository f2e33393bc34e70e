// A fixed pool of worker threads draining one queue, which may have a bound.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wenk {

class TaskPool {
 public:
  // threads 0: one per core, at least 2; max_queued 0: no bound.
  explicit TaskPool(unsigned threads = 0, std::size_t max_queued = 0);
  ~TaskPool();  // finishes queued tasks, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn whatever the bound.
  void spawn(std::function<void()> fn);
  // Queues fn unless max_queued tasks are waiting already (running ones do not count).
  bool try_spawn(std::function<void()> fn);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  const std::size_t max_queued_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace wenk
