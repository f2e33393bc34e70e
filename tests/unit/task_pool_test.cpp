#include "common/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace wenk {
namespace {

// Holds the pool's only worker until released, so tasks queue up behind it.
struct Blocker {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Task task() {
    return [this] {
      started.set_value();
      released.wait();
    };
  }
};

// New work beyond the bound is refused with the pool's text and never runs; the next step of
// admitted work is queued whatever the bound, and everything queued runs, in order.
TEST(TaskPool, RefusesNewWorkBeyondItsBoundButNeverAContinuation) {
  std::vector<int> ran;
  Blocker blocker;
  {
    TaskPool pool(1, 2, "file operations");
    ASSERT_TRUE(pool.try_post(blocker.task()));
    blocker.started.get_future().wait();
    EXPECT_TRUE(pool.try_post([&] { ran.push_back(1); }));
    EXPECT_TRUE(pool.try_post([&] { ran.push_back(2); }));
    const Status refused = pool.try_post([&] { ran.push_back(3); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "too many file operations waiting: at most 2");
    pool.post([&] { ran.push_back(4); });
    blocker.release.set_value();
  }  // the pool runs what is queued before it goes
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
}

TEST(TaskPool, ATaskThatThrowsLeavesItsWorkerRunning) {
  std::promise<void> after;
  {
    TaskPool pool(1, 4, "calls");
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([&] { after.set_value(); });
  }
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
}  // namespace wenk
