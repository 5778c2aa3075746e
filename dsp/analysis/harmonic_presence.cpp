/*
 * Smooths per-frame evidence into presence flags by averaging it over a sliding window of drone
 * frames. A first pass builds prefix sums, so in the second each window's mean takes two
 * subtractions and a division, however wide the window is.
 */
#include "dsp/analysis/harmonic_presence.h"

#include <algorithm>
#include <cmath>

namespace quelo {

std::vector<uint8_t> HarmonicPresence(const std::vector<float>& evidence, const std::vector<uint8_t>& drone,
                                      int64_t harmonics, double frameSeconds, const PresenceRule& rule) {
  const auto frames = static_cast<int64_t>(drone.size());
  std::vector<uint8_t> present(static_cast<size_t>(frames * harmonics), 0);
  if (frames == 0 || harmonics == 0) return present;
  // In frames: 2.0 s at 0.01 s per frame gives 200; never below one, however long a frame is.
  const int64_t half = std::max<int64_t>(1, std::llround(rule.halfSeconds / frameSeconds));
  // Prefix sums over the drone's frames: counts, and per harmonic the
  // evidence.
  std::vector<int64_t> count(static_cast<size_t>(frames + 1), 0);
  std::vector<double> sum(static_cast<size_t>((frames + 1) * harmonics), 0.0);
  for (int64_t m = 0; m < frames; ++m) {
    count[m + 1] = count[m] + (drone[m] ? 1 : 0);
    for (int64_t n = 0; n < harmonics; ++n) {
      // Evidence outside the drone is never read, so a NaN there cannot spread through every later
      // sum.
      const double e = drone[m] ? evidence[m * harmonics + n] : 0.0;
      sum[(m + 1) * harmonics + n] = sum[m * harmonics + n] + e;
    }
  }
  for (int64_t m = 0; m < frames; ++m) {
    if (!drone[m]) continue;
    // Half-open and clipped at the ends: with half = 2, frame 0 averages frames 0 to 2.
    const int64_t a = std::max<int64_t>(0, m - half), b = std::min(frames, m + half + 1);
    // At least 1, since frame m is itself a drone frame inside the window.
    const auto within = static_cast<double>(count[b] - count[a]);
    for (int64_t n = 0; n < harmonics; ++n) {
      const double mean = (sum[b * harmonics + n] - sum[a * harmonics + n]) / within;
      present[m * harmonics + n] = mean > rule.threshold ? 1 : 0;
    }
  }
  return present;
}

}  // namespace quelo
