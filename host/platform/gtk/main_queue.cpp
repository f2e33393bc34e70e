#include "platform/gtk/main_queue.h"

#include <glib.h>

#include <deque>
#include <iostream>
#include <memory>
#include <mutex>

#include "common/exception_text.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {

struct MainQueue::State {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  std::size_t waiting = 0;  // posted and not yet started, the batch being run included
  bool scheduled = false;
};

namespace {

// One main-loop source drains everything posted so far: FIFO order, and thousands of answers
// in flight cost one wake-up each batch instead of one source each.
gboolean drain(gpointer data) {
  auto& state = **static_cast<std::shared_ptr<MainQueue::State>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(state.mutex);
    batch.swap(state.items);
    state.scheduled = false;
  }
  for (auto& fn : batch) {
    {
      std::lock_guard lock(state.mutex);
      --state.waiting;
    }
    try {
      fn();
    } catch (...) {
      // One failing item must not keep the rest of the batch from the user-interface thread.
      std::cerr << "main queue: an item failed: " << current_exception_text() << std::endl;
    }
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { std::unique_ptr<std::shared_ptr<MainQueue::State>>(static_cast<std::shared_ptr<MainQueue::State>*>(data)); }

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

void MainQueue::post(std::function<void()> fn) const {
  bool schedule = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->items.push_back(std::move(fn));
    ++state_->waiting;
    schedule = !state_->scheduled;
    state_->scheduled = true;
  }
  if (schedule) {
    // The source owns a reference to the state until it is released.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, std::make_unique<std::shared_ptr<State>>(state_).release(), release);
  }
}

void MainQueue::run_or_post(std::function<void()> fn) const {
  if (on_ui_thread()) {
    bool idle = false;
    {
      std::lock_guard lock(state_->mutex);
      idle = state_->waiting == 0;
    }
    // Only this thread starts items, so nothing can start in between.
    if (idle) return fn();
  }
  post(std::move(fn));
}

}  // namespace wenk::platform::gtk
