#include "platform/gtk/main_queue.h"

#include <glib.h>

#include <deque>
#include <memory>
#include <mutex>

namespace wenk::platform::gtk {

struct MainQueue::State {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
};

namespace {

// One main-loop source drains everything posted so far: FIFO order, and thousands of answers
// in flight cost one wake-up each batch instead of one source each.
gboolean drain(gpointer data) {
  auto* state = static_cast<std::shared_ptr<MainQueue::State>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock((*state)->mutex);
    batch.swap((*state)->items);
    (*state)->scheduled = false;
  }
  for (auto& fn : batch) fn();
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
    schedule = !state_->scheduled;
    state_->scheduled = true;
  }
  if (schedule) {
    // The source owns a reference to the state until it is released.
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, std::make_unique<std::shared_ptr<State>>(state_).release(), release);
  }
}

}  // namespace wenk::platform::gtk
