#include "cli/host/background_worker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quelo::test {

using namespace quelo::cli;

namespace {

// Tasks run one at a time in the order given, each finished before the
// next starts, and all of them by Finish.
TEST(BackgroundWorker, RunsTasksInOrderAndFinishesThem) {
  std::vector<int> order;
  BackgroundWorker worker;
  for (int i = 0; i < 100; ++i) worker.Start([&order, i] { order.push_back(i); });
  worker.Finish();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// A task's exception comes out of the next call; the one after it starts
// afresh. The destructor waits for a task still running.
TEST(BackgroundWorker, ThrowsATasksExceptionFromTheNextCall) {
  int ran = 0;
  {
    BackgroundWorker worker;
    worker.Start([] { throw std::runtime_error("measurement failed"); });
    EXPECT_THROW(worker.Start([&ran] { ++ran; }), std::runtime_error);
    worker.Start([] { throw std::runtime_error("again"); });
    EXPECT_THROW(worker.Finish(), std::runtime_error);
    EXPECT_NO_THROW(worker.Finish());
    worker.Start([&ran] { ++ran; });
  }
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace quelo::test
