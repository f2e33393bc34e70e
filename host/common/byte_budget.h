// One process-wide bound on the bytes of answers and request bodies in flight. A caller that
// does not fit waits its turn (first come, first served); nobody is refused. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace wenk {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t capacity);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // The process's budget for payloads in flight (256 MiB).
  static ByteBudget& shared();

  // Takes `bytes` now when they fit and nobody waits before; false otherwise (nothing taken).
  bool try_acquire(std::size_t bytes);
  // Takes `bytes` as soon as they fit, in order of asking, then calls `granted` (at once on this
  // thread when they fit now, otherwise on the thread whose release made room: keep it short and
  // hand real work to an executor). A request above the capacity is granted alone, when nothing
  // else is held, so it never waits for ever.
  void acquire(std::size_t bytes, std::function<void()> granted);
  // Gives back bytes taken before (the same amount as asked for).
  void release(std::size_t bytes);

  std::size_t capacity() const { return capacity_; }
  std::size_t in_use() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::size_t bytes;
    std::function<void()> granted;
  };
  bool fits(std::size_t bytes) const;  // with mutex_ held

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t used_ = 0;
  std::deque<Waiter> waiters_;
};

// Holds bytes of a budget and gives them back when it goes away (move-only).
class BudgetHold {
 public:
  BudgetHold() = default;
  BudgetHold(ByteBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
  BudgetHold(BudgetHold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
  BudgetHold& operator=(BudgetHold&& other) noexcept;
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;
  ~BudgetHold() { reset(); }
  void reset();
  std::size_t bytes() const { return budget_ ? bytes_ : 0; }

 private:
  ByteBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace wenk
