// One channel of the effect: a SpectralProcessor built for the unit's
// sample rate when the kernel is made (with the configuration of
// dsp/effect_settings.h), fed every slice with the unit's current
// "Intensity" (global parameter 0, read once per call; the unit stores it
// as a host set it, and the kernel runs a non-finite value as the default
// and clamps a finite one to 0 ... 1), and with the unit's method and
// fundamental, which the processor takes up at its next frame.
//
// Beyond the plain adapter:
// - Its output is its input delayed by one frame, so a slice whose input is
//   silent can still carry the end of real audio: Process clears the
//   silence flag whenever the slice it wrote holds a non-zero sample.
// - Reset returns the processor to its state just after Init (no audio from
//   before a jump or a bypass is replayed); no allocation.
// Construction allocates (raises on failure); Process and Reset are
// real-time safe.
#pragma once

#include <atomic>

#include "au/base/au_kernel_base.h"
#include "dsp/spectral_processor.h"

namespace quelo {

// The suppression settings a unit shares with its kernels: written by
// property calls on any thread, read by the kernels once per render call.
struct SuppressionSettings {
  std::atomic<SuppressionMethod> method{kUnitStartMethod};
  std::atomic<float> fundamental{UnitStart(SettingId::kFundamental)};
  std::atomic<const DroneGuide*> guide{nullptr};
};

class QueloKernel : public AUKernelBase {
 public:
  // `settings` (borrowed, outliving the kernel); without, the processor's
  // own defaults: the median method at 236.5 Hz.
  explicit QueloKernel(AUEffectBase& audioUnit, const SuppressionSettings* settings = nullptr);

  void Reset() override;
  // The offline start (SpectralProcessor::RestartWithWhatWasLearned);
  // real-time safe.
  void RestartWithWhatWasLearned() { processor.RestartWithWhatWasLearned(); }
  void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 channelStride,
               bool& ioSilence) override;

  const SpectralProcessor& Processor() const { return processor; }

 private:
  SpectralProcessor processor;
  const SuppressionSettings* settings;
};

}  // namespace quelo
