// The steady spectrum's counts: bounded streams keep them in bytes, which
// must hold every frame the bound allows, to the last one.
#include "cli/analysis/steady_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelo::test {

using namespace quelo::cli;

namespace {

// A steady sine: its bins reach the same level in every frame, so one cell
// of each counts all of them.
std::vector<float> Sine(double rate, int64_t frames) {
  std::vector<float> out(frames);
  for (int64_t i = 0; i < frames; ++i) out[i] = float(0.5 * std::sin(2 * M_PI * 440 * i / rate));
  return out;
}

std::vector<double> Kept(double rate, const std::vector<float>& samples, int64_t mostFrames) {
  SteadySpectrum steady(rate, 1, 1000, mostFrames);
  steady.Add(samples.data(), int64_t(samples.size()));
  return steady.Finish();
}

TEST(SteadySpectrum, BoundedCountsMatchUnboundedUpToTheLastFrameTheBoundAllows) {
  constexpr double kRate = 4000;
  const int size = SteadySpectrum::FrameSizeFor(kRate), hop = size / 2;
  // 255 analysed frames (the most a byte holds), 256 (counts of 4 bytes),
  // a stream shorter than a frame, and the bound reaching partway into a
  // hop past the 255th frame.
  for (const int64_t frames : {int64_t(size) + 254 * hop, int64_t(size) + 255 * hop, int64_t(size / 3),
                               int64_t(size) + 254 * hop + hop - 1}) {
    SCOPED_TRACE(frames);
    const std::vector<float> samples = Sine(kRate, frames);
    const std::vector<double> unbounded = Kept(kRate, samples, INT64_MAX);
    EXPECT_EQ(Kept(kRate, samples, frames), unbounded);
    EXPECT_GT(*std::max_element(unbounded.begin(), unbounded.end()), 1e-3);  // the sine's bins
  }
}

}  // namespace
}  // namespace quelo::test
