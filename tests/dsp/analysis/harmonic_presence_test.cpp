// Per harmonic presence over the drone's frames: an absent harmonic stays
// out, a present one covered for a moment stays in, frames without a drone
// hold none.
#include "dsp/analysis/harmonic_presence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quelo {
namespace {

TEST(HarmonicPresence, DecidesOverSecondsOnBothSides) {
  constexpr int64_t kFrames = 200, kHarmonics = 3;
  constexpr double kFrameSeconds = 0.1;  // 2 s each side: 20 frames
  std::vector<float> evidence(kFrames * kHarmonics);
  std::vector<uint8_t> drone(kFrames, 0);
  for (int64_t m = 0; m < kFrames; ++m) {
    drone[m] = m >= 50 ? 1 : 0;
    evidence[m * kHarmonics + 0] = 5.0f;                            // present throughout
    evidence[m * kHarmonics + 1] = 0.4f;                            // chance: absent
    evidence[m * kHarmonics + 2] = m >= 100 && m < 105 ? 0.0f : 4.0f;  // covered for 0.5 s
  }
  const auto present = HarmonicPresence(evidence, drone, kHarmonics, kFrameSeconds);
  for (int64_t m = 0; m < kFrames; ++m) {
    EXPECT_EQ(present[m * kHarmonics + 0], m >= 50 ? 1 : 0) << m;
    EXPECT_EQ(present[m * kHarmonics + 1], 0) << m;
    EXPECT_EQ(present[m * kHarmonics + 2], m >= 50 ? 1 : 0) << m;
  }
}

}  // namespace
}  // namespace quelo
