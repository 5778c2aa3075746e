// One channel of the effect: a SpectralProcessor built for the unit's
// sample rate when the kernel is made (with the configuration of
// dsp/effect_settings.h), fed every slice with the unit's current
// "Intensity" (global parameter 0, read once per call; a non-finite value,
// which the unit stores as a host set it, runs as the default, finite ones
// pass unclamped).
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

#include "au/base/au_kernel_base.h"
#include "dsp/spectral_processor.h"

namespace quelo {

class QueloKernel : public AUKernelBase {
 public:
  explicit QueloKernel(AUEffectBase& audioUnit);

  void Reset() override;
  void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32 channelStride,
               bool& ioSilence) override;

  const SpectralProcessor& Processor() const { return processor; }

 private:
  SpectralProcessor processor;
};

}  // namespace quelo
