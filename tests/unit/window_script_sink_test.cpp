#include <gtest/gtest.h>

#include "bridge/answer_script.h"
#include "src/main/window_script_sink.h"
#include "support/fake_platform.h"

namespace wenk {
namespace {

using testing::FakePlatform;
using testing::FakeWindow;

class WindowScriptSinkTest : public ::testing::Test {
 protected:
  FakePlatform platform;
  std::shared_ptr<WindowScriptSink> sink = std::make_shared<WindowScriptSink>(platform);
  FakeWindow& main = platform.add_window("main");
};

TEST_F(WindowScriptSinkTest, OnTheUiThreadWithNothingWaitingItGoesAtOnce) {
  sink->eval(main.id(), "a()");
  sink->answer(main.id(), 0, 7, R"({"x":1})");
  EXPECT_EQ(platform.queued(), 0u);
  EXPECT_EQ(main.scripts, (std::vector<std::string>{
                              "a()", bridge::callback_script_for_expression(7, bridge::argument_expression(R"({"x":1})"))}));
}

// What a worker handed over first reaches the page first, even when the user-interface thread
// hands something over before the queue is emptied.
TEST_F(WindowScriptSinkTest, OrderHoldsAcrossThreads) {
  platform.main_thread = false;
  sink->eval(main.id(), "from_worker_1()");
  sink->eval(main.id(), "from_worker_2()");
  platform.main_thread = true;
  sink->eval(main.id(), "from_ui()");
  EXPECT_TRUE(main.scripts.empty());
  EXPECT_EQ(platform.queued(), 3u);  // all in the one queue to the user-interface thread
  platform.drain();
  EXPECT_EQ(main.scripts, (std::vector<std::string>{"from_worker_1()", "from_worker_2()", "from_ui()"}));
  sink->eval(main.id(), "after()");  // the queue is empty again: straight through
  EXPECT_EQ(main.scripts.back(), "after()");
  EXPECT_EQ(platform.queued(), 0u);
}

TEST_F(WindowScriptSinkTest, AWindowThatIsGoneDropsWhatWasMeantForIt) {
  platform.main_thread = false;
  sink->eval(main.id(), "late()");
  sink->answer(main.id(), 3, 1, "null");
  platform.destroy(main.id());
  platform.main_thread = true;
  platform.drain();
  sink->eval(main.id(), "later()");
  EXPECT_TRUE(main.scripts.empty());
}

}  // namespace
}  // namespace wenk
