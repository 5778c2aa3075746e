/*
 * Condenses per-frame analysis results once, at construction, into drone spans and the lowest,
 * median and highest fundamental. Lookups by time then only index the stored arrays, and a
 * fundamental of 0 or less marks a frame without a drone throughout.
 */
#include "dsp/analysis/drone_guide.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quelo {

DroneGuide::DroneGuide(double firstSeconds, double frameSeconds, std::vector<double> fundamentalHz,
                       std::vector<uint8_t> steady, std::vector<uint8_t> presence, int64_t harmonics, double topHz,
                       double seconds)
    : firstSeconds_(firstSeconds),
      frameSeconds_(frameSeconds),
      topHz_(topHz),
      fundamental_(std::move(fundamentalHz)),
      steady_(std::move(steady)),
      presence_(std::move(presence)),
      harmonics_(harmonics) {
  std::vector<double> found;
  const auto frames = static_cast<int64_t>(fundamental_.size());
  for (int64_t m = 0; m < frames; ++m) {
    const double f = fundamental_[m];
    if (f <= 0.0) continue;
    found.push_back(f);
    // Inner frames reach half a spacing either side of their centre, so neighbours meet without a
    // gap: with the first centre at 0.2 and spacing 0.4, frame 3 covers 1.2 to 1.6.
    const double from = m == 0 ? 0.0 : firstSeconds_ + (static_cast<double>(m) - 0.5) * frameSeconds_;
    const double to = m + 1 == frames ? seconds : firstSeconds_ + (static_cast<double>(m) + 0.5) * frameSeconds_;
    if (m == 0 || fundamental_[m - 1] <= 0.0) spans_.push_back({std::min(from, seconds), 0.0, f, f});
    DroneSpan& span = spans_.back();
    span.endSeconds = std::min(to, seconds);
    span.lowestHz = std::min(span.lowestHz, f);
    span.highestHz = std::max(span.highestHz, f);
  }
  if (!found.empty()) {
    lowest_ = *std::min_element(found.begin(), found.end());
    highest_ = *std::max_element(found.begin(), found.end());
    // For an even count this takes the upper of the two middle values.
    std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(found.size() / 2), found.end());
    median_ = found[found.size() / 2];
  }
}

GuideFrame DroneGuide::At(double seconds) const {
  GuideFrame g;
  const auto frames = static_cast<int64_t>(fundamental_.size());
  // NaN fails the self-comparison; it would pass through the clamp and make the integer cast
  // undefined.
  if (frames == 0 || !(seconds == seconds)) return g;
  const double at = std::nearbyint((seconds - firstSeconds_) / frameSeconds_);
  const auto m = static_cast<int64_t>(std::clamp(at, 0.0, static_cast<double>(frames - 1)));
  g.fundamentalHz = fundamental_[m];
  g.drone = g.fundamentalHz > 0.0;
  if (!g.drone) return g;
  g.steady = steady_[m] != 0;
  g.harmonics = presence_.data() + m * harmonics_;
  // The row width caps the count, so a low fundamental cannot run into the next frame's flags.
  g.harmonicCount = std::min<int64_t>(harmonics_, static_cast<int64_t>(std::floor(topHz_ / g.fundamentalHz)));
  return g;
}

double DroneGuide::DroneSeconds() const {
  double total = 0.0;
  for (const DroneSpan& s : spans_) total += s.endSeconds - s.startSeconds;
  return total;
}

}  // namespace quelo
