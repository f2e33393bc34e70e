/*
 * Exercises a byte counter that runs a callback once its request fits. Requests that do not fit
 * queue in order of arrival, and release runs those that now fit before it returns. try_acquire
 * refuses instead of queuing, and BudgetHold releases bytes acquired beforehand.
 */
#include "common/byte_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wenk {
namespace {

TEST(ByteBudget, WaitersAreServedInOrderAsRoomFrees) {
  ByteBudget budget(100);
  std::vector<std::string> order;
  budget.acquire(60, [&] { order.push_back("a"); });
  budget.acquire(50, [&] { order.push_back("b"); });  // does not fit beside a
  budget.acquire(10, [&] { order.push_back("c"); });  // would fit, but b asked first
  EXPECT_EQ(order, std::vector<std::string>{"a"});
  EXPECT_FALSE(budget.try_acquire(1));  // nobody jumps the queue
  EXPECT_EQ(budget.waiting(), 2u);

  // Use drops to 0, so b (50) and c (10) both start inside this call, leaving 60 in use.
  budget.release(60);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(budget.in_use(), 60u);
  budget.release(50);
  budget.release(10);
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_TRUE(budget.try_acquire(100));
}

TEST(ByteBudget, ARequestAboveTheCapacityRunsAloneInsteadOfWaitingForEver) {
  ByteBudget budget(100);
  bool small = false, huge = false;
  budget.acquire(10, [&] { small = true; });
  budget.acquire(500, [&] { huge = true; });
  EXPECT_TRUE(small);
  EXPECT_FALSE(huge);
  budget.release(10);
  EXPECT_TRUE(huge);
  // While the oversized request runs, not even one byte fits beside it.
  EXPECT_FALSE(budget.try_acquire(1));
  budget.release(500);
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(ByteBudget, HoldGivesItsBytesBackOnce) {
  ByteBudget budget(100);
  ASSERT_TRUE(budget.try_acquire(40));
  {
    // Takes over the 40 bytes acquired above without counting them again; the move leaves the
    // source with 0, so they are released once.
    BudgetHold hold(budget, 40);
    BudgetHold moved = std::move(hold);
    EXPECT_EQ(hold.bytes(), 0u);
    EXPECT_EQ(moved.bytes(), 40u);
    EXPECT_EQ(budget.in_use(), 40u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace wenk
