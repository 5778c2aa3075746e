// ListGuard under two threads, as the unit uses it: a control thread
// changing a list that a render thread reads, and render-thread deliveries
// that the control thread takes over while it holds the list. Run under
// the thread sanitizer by ./dev test (label concurrency), which reports any
// access to the list the guard fails to order.
#include "au/base/list_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace quelo::test {
namespace {

constexpr int kRounds = 20000;

// The list always holds 1, 2, ..., n: a reader that saw a change half
// done would find another sum.
bool HoldsOneToN(const std::vector<int64_t>& list) {
  int64_t sum = 0;
  for (const int64_t v : list) sum += v;
  const auto n = static_cast<int64_t>(list.size());
  return sum == n * (n + 1) / 2;
}

TEST(ListGuard, TheRenderThreadReadsOnlyWholeChangesAndNeverWaits) {
  ListGuard guard;
  std::vector<int64_t> list;
  list.reserve(64);
  std::atomic<bool> done{false};
  std::atomic<int64_t> reads{0};
  int64_t skipped = 0;
  bool whole = true;

  std::thread render([&] {
    while (!done.load()) {
      if (!guard.TryHoldForRender()) {
        ++skipped;
        continue;
      }
      whole = whole && HoldsOneToN(list);
      reads.fetch_add(1);
      guard.ReleaseAfterRender();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    guard.HoldForChange();
    if (list.size() == 64) list.clear();
    list.push_back(static_cast<int64_t>(list.size()) + 1);
    EXPECT_FALSE(guard.ReleaseAfterChange()) << "no delivery was deferred";
  }
  while (reads.load() == 0) std::this_thread::yield();  // at least one read to check
  done.store(true);
  render.join();
  EXPECT_TRUE(whole);
  RecordProperty("reads", static_cast<int>(reads.load()));
  RecordProperty("skipped", static_cast<int>(skipped));
}

// A delivery the render thread defers is taken over by the hold it ran
// into, never left for some later change: once the racing holds have
// ended, nothing is pending. None is invented either.
TEST(ListGuard, DeferredDeliveriesAreTakenOverByTheHoldTheyMet) {
  constexpr int kBursts = 400, kCallsPerBurst = 25;
  ListGuard guard;
  std::atomic<int> deferred{0}, byRender{0}, byControl{0};
  std::atomic<bool> burstDone{false};
  for (int burst = 0; burst < kBursts; ++burst) {
    burstDone.store(false);
    std::thread render([&] {
      for (int i = 0; i < kCallsPerBurst; ++i) {
        bool now = false;
        guard.DeliverOrDefer([&] { now = true; });
        (now ? byRender : deferred).fetch_add(1);
      }
      burstDone.store(true);
    });
    while (!burstDone.load()) {
      guard.HoldForChange();
      if (guard.ReleaseAfterChange()) byControl.fetch_add(1);
    }
    render.join();
    guard.HoldForChange();
    ASSERT_FALSE(guard.ReleaseAfterChange()) << "a deferred delivery was left pending, burst " << burst;
  }
  EXPECT_EQ(byRender.load() + deferred.load(), kBursts * kCallsPerBurst);
  EXPECT_GT(deferred.load(), 0) << "the race never happened";
  EXPECT_GT(byControl.load(), 0) << "no holder took over a deferred delivery";
  EXPECT_LE(byControl.load(), deferred.load()) << "the holder delivered what nobody deferred";
}

}  // namespace
}  // namespace quelo::test
