// The meter's dB figures: a full-scale sine on a harmonic reads 0 dB there,
// tones elsewhere do not count, and the total sums the harmonics' powers.
#include "cli/drone_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelo::cli {
namespace {

std::vector<float> Tones(double rate, int64_t frames, std::vector<std::pair<double, double>> hzAndAmplitude) {
  std::vector<float> out(frames);
  for (int64_t i = 0; i < frames; ++i)
    for (auto [hz, amplitude] : hzAndAmplitude) out[i] += float(amplitude * std::sin(2 * M_PI * hz * i / rate + 0.3));
  return out;
}

TEST(DroneMeter, ReadsHarmonicLevelsInDecibelsOfFullScale) {
  for (double rate : {44100.0, 96000.0}) {
    const int64_t frames = int64_t(rate * 3);
    DroneMeter meter(rate, 1, frames);
    ASSERT_EQ(meter.HarmonicCount(), int(std::ceil(rate / 16 / kDroneFundamentalHz)) - 1);
    const auto signal = Tones(rate, frames, {{kDroneFundamentalHz, 1.0}, {3 * kDroneFundamentalHz, 0.1}, {1000.0, 0.5}});
    meter.Add(signal.data(), frames);
    const DroneLevels levels = meter.Levels();
    EXPECT_NEAR(levels.harmonicDb[0], 0.0, 0.1) << rate;
    EXPECT_NEAR(levels.harmonicDb[2], -20.0, 0.1) << rate;
    EXPECT_LT(levels.harmonicDb[3], -60.0) << rate;  // 946 Hz, beside the 1000 Hz tone
    EXPECT_NEAR(levels.totalDb, 10 * std::log10(1.01), 0.1) << rate;
  }
}

TEST(DroneMeter, AveragesChannelsAndHandlesShortStreams) {
  const double rate = 48000;
  const int64_t frames = 3000;  // shorter than the shortest window
  const auto tone = Tones(rate, frames, {{2 * kDroneFundamentalHz, 0.5}});
  std::vector<float> stereo(frames * 2);
  for (int64_t i = 0; i < frames; ++i) stereo[2 * i] = tone[i];  // right channel silent
  DroneMeter meter(rate, 2, frames);
  meter.Add(stereo.data(), frames);
  const DroneLevels levels = meter.Levels();
  EXPECT_NEAR(levels.harmonicDb[1], 20 * std::log10(0.5) - 3.0, 2.5);  // half the power, zero-padded window
}

}  // namespace
}  // namespace quelo::cli
