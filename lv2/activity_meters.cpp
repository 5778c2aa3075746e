/*
 * Turns per-block energies and processor state into one meter reading. The caller adds up
 * RemovedEnergy per channel and passes the totals to EndBlock, which refreshes the level on each
 * non-empty block. A countdown in samples decides when EndBlock also calls ReadTracking, so it has
 * to stay in step with the processors' own frames.
 */
#include "lv2/activity_meters.h"

#include <algorithm>
#include <cmath>

namespace quelo::lv2 {

ActivityMeters::ActivityMeters(int64_t hop) : hop_(hop), untilFrame_(hop) {}

double ActivityMeters::RemovedEnergy(uint32_t frames, const float* dry, const float* processed) noexcept {
  // Eight single-precision sums side by side, which the compiler keeps in
  // one vector register; a chunk is short (kStageFrames), so single
  // precision loses nothing a meter shows, and the chunks add in double.
  constexpr uint32_t kLanes = 8;
  float sums[kLanes] = {};
  uint32_t t = 0;
  for (; t + kLanes <= frames; t += kLanes) {
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
      const float removed = dry[t + lane] - processed[t + lane];
      sums[lane] += removed * removed;
    }
  }
  // The last frames % 8 samples go into lane 0.
  for (; t < frames; ++t) {
    const float removed = dry[t] - processed[t];
    sums[0] += removed * removed;
  }
  double energy = 0.0;
  for (float sum : sums) energy += static_cast<double>(sum);
  return energy;
}

void ActivityMeters::EndBlock(uint32_t frames, std::span<const double> energies,
                              std::span<const SpectralProcessor> processors) noexcept {
  if (frames == 0) return;
  // Needs at least one energy, as the result is dereferenced. An energy of 4.8 over 480 frames
  // gives a mean square of 0.01, or -20 dB.
  const double loudest = *std::max_element(energies.begin(), energies.end());
  const double meanSquare = loudest / static_cast<double>(frames);
  // Below the floor, and for silence (log of 0), the floor.
  const double db = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : MeterReading::kSilentDb;
  reading_.removedDb = static_cast<float>(std::clamp<double>(db, MeterReading::kSilentDb, MeterReading::kLoudestDb));

  if (frames < untilFrame_) {
    untilFrame_ -= frames;
    return;
  }
  // With hop 512, 100 samples left and 700 frames, the overshoot of 600 leaves 88 into the next
  // hop, so 424 remain. Landing exactly on a frame gives a full hop.
  untilFrame_ = hop_ - (frames - untilFrame_) % hop_;
  ReadTracking(processors);
}

void ActivityMeters::ReadTracking(std::span<const SpectralProcessor> processors) noexcept {
  bool bestHeld = false;
  int64_t bestCount = 0;
  double bestFundamental = 0.0;
  for (const SpectralProcessor& processor : processors) {
    if (processor.ActiveMethod() != SuppressionMethod::kTracking) continue;
    const TrackingSuppression& tracking = processor.Tracking();
    const bool held = tracking.DroneHeld();
    const int64_t count = tracking.AdmittedCount();
    // A held drone outranks any count; the strict comparison keeps the earlier processor on a tie.
    if ((held && !bestHeld) || (held == bestHeld && count > bestCount)) {
      bestHeld = held;
      bestCount = count;
      bestFundamental = held ? tracking.F0() : 0.0;
    }
  }
  reading_.fundamental = static_cast<float>(bestFundamental);
  reading_.harmonics = static_cast<float>(std::min(bestCount, MeterReading::kMostHarmonics));
  reading_.droneHeld = bestHeld ? 1.0f : 0.0f;
}

// Call together with the processors' reset, or the countdown drifts from their frames.
void ActivityMeters::Reset() noexcept {
  untilFrame_ = hop_;
  reading_ = MeterReading{};
}

}  // namespace quelo::lv2
