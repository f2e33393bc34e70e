// A fixed pool of worker threads draining one bounded queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/executor.h"

namespace wenk {

class TaskPool final : public Executor {
 public:
  // threads 0: one per core, at least 2. New work beyond `max_waiting` tasks waiting (running
  // ones do not count) is refused with "too many <what> waiting: at most <max_waiting>".
  TaskPool(unsigned threads, std::size_t max_waiting, std::string what);
  ~TaskPool() override;  // runs what is queued, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  Status try_post(Task task) override;
  void post(Task task) override;

  std::size_t max_waiting() const { return max_waiting_; }

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  const std::size_t max_waiting_;
  const std::string full_text_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace wenk
