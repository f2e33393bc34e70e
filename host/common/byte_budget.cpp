/*
 * Counts bytes in flight against a fixed capacity and queues callers that do not fit. acquire
 * either takes the bytes or stores the callback; release gives bytes back and then serves the
 * queue from its head. The counter and the queue share one mutex, and callbacks run after it is
 * unlocked, so they may call the budget again.
 */
#include "common/byte_budget.h"

#include <utility>
#include <vector>

namespace wenk {

ByteBudget::ByteBudget(std::size_t capacity) : capacity_(capacity) {}

ByteBudget& ByteBudget::shared() {
  static ByteBudget budget(std::size_t{256} << 20);
  return budget;
}

bool ByteBudget::fits(std::size_t bytes) const {
  // With a capacity of 100, a request for 150 passes only at used_ 0; used_ then stands at 150 and
  // holds back later requests until release.
  if (bytes > capacity_) return used_ == 0;  // alone, or never
  return used_ + bytes <= capacity_;
}

bool ByteBudget::try_acquire(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!waiters_.empty() || !fits(bytes)) return false;
  used_ += bytes;
  return true;
}

void ByteBudget::acquire(std::size_t bytes, std::function<void()> granted) {
  {
    std::lock_guard lock(mutex_);
    if (!waiters_.empty() || !fits(bytes)) {
      waiters_.push_back(Waiter{bytes, std::move(granted)});
      return;
    }
    used_ += bytes;
  }
  granted();
}

void ByteBudget::release(std::size_t bytes) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    used_ = bytes > used_ ? 0 : used_ - bytes;
    // Strictly in order: a large waiter at the head is not overtaken by small ones behind it.
    while (!waiters_.empty() && fits(waiters_.front().bytes)) {
      used_ += waiters_.front().bytes;
      ready.push_back(std::move(waiters_.front().granted));
      waiters_.pop_front();
    }
  }
  for (auto& granted : ready) granted();
}

std::size_t ByteBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t ByteBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
  if (this != &other) {
    // Its own bytes go back first, which can run waiting callbacks on this thread.
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

void BudgetHold::reset() {
  if (auto* budget = std::exchange(budget_, nullptr)) budget->release(bytes_);
}

}  // namespace wenk
