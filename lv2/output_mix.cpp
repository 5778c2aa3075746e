/*
 * Blends processed and dry audio in place with one pair of gains shared by the channels. FadeTo or
 * JumpTo picks the target; Apply then moves the gains frame by frame and, once the countdown ends,
 * finishes the block with a plain loop chosen by mode. The countdown survives between calls, so a
 * fade can span several blocks.
 */
#include "lv2/output_mix.h"

#include <algorithm>
#include <cmath>

namespace quelo::lv2 {

namespace {
constexpr double kFadeSeconds = 0.02;
}  // namespace

OutputMix::OutputMix(double sampleRate)
    : fadeFrames_(std::max<int64_t>(1, std::llround(sampleRate * kFadeSeconds))) {}

OutputMix::Gains OutputMix::GainsOf(OutputMode mode) noexcept {
  switch (mode) {
    case OutputMode::kRemoved: return {-1.0f, 1.0f};
    case OutputMode::kDry: return {0.0f, 1.0f};
    default: return {1.0f, 0.0f};
  }
}

void OutputMix::FadeTo(OutputMode mode) noexcept {
  if (mode == mode_) return;
  mode_ = mode;
  const Gains target = GainsOf(mode);
  const float frames = static_cast<float>(fadeFrames_);
  // Starts from the current gains, so reversing mid-fade makes no jump: from processed 0.5 towards
  // kDry at 48 kHz, the step is -0.5 / 960.
  step_ = {(target.processed - gains_.processed) / frames, (target.dry - gains_.dry) / frames};
  fadeLeft_ = fadeFrames_;
}

void OutputMix::JumpTo(OutputMode mode) noexcept {
  mode_ = mode;
  gains_ = GainsOf(mode);
  fadeLeft_ = 0;
}

bool OutputMix::PassesProcessed() const noexcept { return mode_ == OutputMode::kProcessed && fadeLeft_ == 0; }

void OutputMix::Apply(uint32_t frames, int channels, const float* const* dry, float* const* processed) noexcept {
  uint32_t t = 0;
  for (; t < frames && fadeLeft_ > 0; ++t) {
    if (--fadeLeft_ == 0) {
      gains_ = GainsOf(mode_);  // land exactly, whatever the rounding of the steps
    } else {
      gains_.processed += step_.processed;
      gains_.dry += step_.dry;
    }
    for (int c = 0; c < channels; ++c) {
      processed[c][t] = processed[c][t] * gains_.processed + dry[c][t] * gains_.dry;
    }
  }
  // Frames from t onwards are settled and need no gains.
  if (t == frames || PassesProcessed()) return;
  for (int c = 0; c < channels; ++c) {
    float* out = processed[c];
    const float* in = dry[c];
    switch (mode_) {
      case OutputMode::kRemoved:
        for (uint32_t i = t; i < frames; ++i) out[i] = in[i] - out[i];
        break;
      case OutputMode::kDry: std::copy(in + t, in + frames, out + t); break;
      default: break;
    }
  }
}

}  // namespace quelo::lv2
