// What the plug-in's outputs carry: the processed signal, what the
// processor removes (the delayed input minus the processed signal), or the
// delayed input alone (bypass). A change of mode fades linearly between
// them, so that switching never clicks.
//
// Contract
// - An output sample is processed * ProcessedGain + dry * DryGain, both
//   gains moving in a straight line from where they are to the new mode's
//   values over FadeFrames samples, the same for every channel.
// - In a settled kProcessed mode Apply leaves the processed signal as it is,
//   bit for bit; settled kRemoved gives dry - processed and settled kDry the
//   dry signal, each exactly.
// - Every call is real-time safe: no allocation, no lock, no system call,
//   no exception.
#pragma once

#include <cstdint>

namespace quelo::lv2 {

enum class OutputMode { kProcessed, kRemoved, kDry };

class OutputMix {
 public:
  // A fade of 20 ms, at least one sample.
  explicit OutputMix(double sampleRate);

  // Starts a fade to `mode` unless it is the mode already being reached.
  void FadeTo(OutputMode mode) noexcept;
  // Takes `mode` at once, without a fade.
  void JumpTo(OutputMode mode) noexcept;

  // True while the outputs are the processed signal unchanged, so Apply
  // would do nothing.
  bool PassesProcessed() const noexcept;

  // Mixes `frames` samples of each of `channels` channels in place:
  // processed[c][t] becomes the mode's mix of itself and dry[c][t].
  void Apply(uint32_t frames, int channels, const float* const* dry, float* const* processed) noexcept;

  int64_t FadeFrames() const { return fadeFrames_; }

 private:
  struct Gains {
    float processed;
    float dry;
  };
  static Gains GainsOf(OutputMode mode) noexcept;

  int64_t fadeFrames_;
  OutputMode mode_ = OutputMode::kProcessed;
  Gains gains_ = GainsOf(OutputMode::kProcessed);
  Gains step_{0.0f, 0.0f};
  int64_t fadeLeft_ = 0;  // samples until the gains reach the mode's
};

}  // namespace quelo::lv2
