// The path through given combs: it follows a drone's candidate, a step and
// a drift, leaves coincidences shorter than the switch cost pays for, and
// says "no drone" where the combs stay below the threshold.
#include "dsp/analysis/fundamental_path.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace quelo {
namespace {

constexpr int64_t kCandidates = 60;

// Combs at chance (0.2 ... 0.6) everywhere, and `peak` at the candidate
// `at(m)` returns (none where it returns -1).
std::vector<int32_t> PathThrough(int64_t frames, const std::function<int64_t(int64_t)>& at, float peak = 3.0f) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> chance(0.2f, 0.6f);
  FundamentalPath path(kCandidates);
  std::vector<float> combs(kCandidates);
  for (int64_t m = 0; m < frames; ++m) {
    for (float& c : combs) c = chance(rng);
    if (at(m) >= 0) combs[at(m)] = peak;
    path.Add(combs.data());
  }
  return path.Finish();
}

TEST(FundamentalPath, HoldsADroneFromItsFirstFrameToItsLast) {
  const auto path = PathThrough(100, [](int64_t m) { return m >= 20 && m < 80 ? 10 : -1; });
  for (int64_t m = 0; m < 100; ++m) EXPECT_EQ(path[m], m >= 20 && m < 80 ? 10 : -1) << "frame " << m;
}

TEST(FundamentalPath, FollowsAStepAndADrift) {
  const auto step = PathThrough(100, [](int64_t m) { return m < 50 ? 10 : 45; });
  for (int64_t m = 0; m < 100; ++m) EXPECT_EQ(step[m], m < 50 ? 10 : 45) << "frame " << m;
  const auto drift = PathThrough(100, [](int64_t m) { return 5 + m / 2; });
  for (int64_t m = 0; m < 100; ++m) EXPECT_EQ(drift[m], 5 + m / 2) << "frame " << m;
}

TEST(FundamentalPath, ShortCoincidencesAndWeakCombsAreNoDrone) {
  // Two frames at 3 earn 2 x 1.7, less than the two switches cost.
  const auto blip = PathThrough(60, [](int64_t m) { return m == 30 || m == 31 ? 20 : -1; });
  for (int32_t c : blip) EXPECT_EQ(c, -1);
  const auto weak = PathThrough(60, [](int64_t) { return 20; }, 1.0f);
  for (int32_t c : weak) EXPECT_EQ(c, -1);
  EXPECT_TRUE(FundamentalPath(kCandidates).Finish().empty());
}

}  // namespace
}  // namespace quelo
