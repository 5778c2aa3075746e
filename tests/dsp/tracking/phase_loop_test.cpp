// The loop's detector: the pooled phase error of a series is the
// fundamental's, and covered lobes slow the loop.
#include "dsp/tracking/phase_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace quelo::test {

using namespace quelo::tracking;

namespace {

constexpr int kHarmonics = 20;
constexpr double kF0 = 236.5;

// Every harmonic's prediction lags its frame's amplitude by n delta: the
// fundamental's phase is delta ahead of the loop's.
HarmonicStates SeriesAhead(double delta) {
  HarmonicStates s;
  s.Allocate(kHarmonics);
  s.Reset();
  for (int i = 0; i < kHarmonics; ++i) {
    const Harmonic h = s.At(i);
    h.active = h.admitted = 1;
    h.gate = 1.0;
    h.prediction = {1.0 / h.number, 0.0};
    h.innovation = h.prediction * std::polar(1.0, h.number * delta) - h.prediction;
  }
  return s;
}

TEST(PhaseLoop, PoolsTheFundamentalsPhaseError) {
  for (const double delta : {1e-3, -2e-3, 1e-4}) {
    HarmonicStates s = SeriesAhead(delta);
    LoopSums sums;
    for (int i = 0; i < kHarmonics; ++i) sums.Add(s.At(i), 1.0, kF0);
    EXPECT_NEAR(sums.Error(), delta, 0.01 * std::fabs(delta)) << delta;  // exact to first order
    EXPECT_DOUBLE_EQ(sums.Speed(), 1.0);
  }
}

// A crowded harmonic neither steers nor slows the loop; a shut gate or a
// lobe that is not a lobe (fit 0) takes a harmonic's say away; lobes
// covered by half (fit 1/2) slow the loop to fit^4.
TEST(PhaseLoop, CountsOnlyWhatItCanTrust) {
  HarmonicStates s = SeriesAhead(1e-3);
  LoopSums none;
  for (int i = 0; i < kHarmonics; ++i) {
    const Harmonic h = s.At(i);
    h.crowded = i % 2;
    h.gate = i % 2 ? 1.0 : 0.0;
    none.Add(h, 1.0, kF0);
  }
  EXPECT_EQ(none.Error(), 0.0);
  EXPECT_EQ(none.Speed(), 1.0);  // the uncrowded ones, their gates aside

  HarmonicStates t = SeriesAhead(1e-3);
  LoopSums half;
  for (int i = 0; i < kHarmonics; ++i) half.Add(t.At(i), 0.5, kF0);
  EXPECT_NEAR(half.Error(), 1e-3, 1e-6);
  EXPECT_DOUBLE_EQ(half.Speed(), 0.0625);
  EXPECT_EQ(LoopSums{}.Speed(), 0.0);
}

}  // namespace
}  // namespace quelo::test
