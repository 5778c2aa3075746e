// What the plug-in is doing, for a host's meters: the level of what the
// processors take out, and what the tracking method holds.
//
// Contract
// - RemovedEnergy gives one channel's share of a block, for at most a few
//   hundred samples at a time: the sum over them of (dry - processed)^2
//   (a block's energy is the sum of its chunks', which the caller adds in
//   double).
// - EndBlock closes a block of `frames` samples. The level becomes the
//   louder channel's RMS over the block in dB (re full scale 1.0), clamped
//   to kSilentDb ... kLoudestDb (silence reads kSilentDb); a block of 0
//   frames keeps the level. What the tracking method holds is read from
//   the processors whenever a frame of theirs completed within the block
//   (they complete one every hop samples, the first a hop after a reset),
//   since only a frame changes it: the channel holding a drone with the most
//   harmonics admitted, else the one with the most admitted (the first on a
//   tie), gives the fundamental (0 unless it holds a drone), the number
//   admitted (at most kMostHarmonics) and whether a drone is held. A
//   processor whose last frame used the median method holds nothing.
// - Reset returns to the reading of processors just reset.
// - Every call is real-time safe: no allocation, no lock, no system call,
//   no exception; the tracking state is read only at frames, so tiny
//   blocks cost no more than large ones.
#pragma once

#include <cstdint>
#include <span>

#include "dsp/spectral_processor.h"

namespace quelo::lv2 {

struct MeterReading {
  static constexpr float kSilentDb = -90.0f;
  static constexpr float kLoudestDb = 0.0f;
  static constexpr int64_t kMostHarmonics = 4096;

  float removedDb = kSilentDb;  // dB re full scale, RMS
  float fundamental = 0.0f;     // Hz, 0 while no drone is held
  float harmonics = 0.0f;       // admitted, a whole number
  float droneHeld = 0.0f;       // 1 while a drone is held, else 0
};

class ActivityMeters {
 public:
  explicit ActivityMeters(int64_t hop);

  static double RemovedEnergy(uint32_t frames, const float* dry, const float* processed) noexcept;

  // `energies`: each channel's RemovedEnergy over the block.
  void EndBlock(uint32_t frames, std::span<const double> energies,
                std::span<const SpectralProcessor> processors) noexcept;
  void Reset() noexcept;

  const MeterReading& Reading() const { return reading_; }

 private:
  void ReadTracking(std::span<const SpectralProcessor> processors) noexcept;

  int64_t hop_;
  int64_t untilFrame_;  // samples until the processors' next frame completes
  MeterReading reading_;
};

}  // namespace quelo::lv2
