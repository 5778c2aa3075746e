/*
 * Runs one channel's slice through its spectral processor, with intensity and shared settings read
 * afresh on each call, then corrects the silence flag from the samples written.
 */
#include "au/quelo/quelo_kernel.h"

#include <algorithm>
#include <cmath>

#include "au/base/au_effect_base.h"
#include "dsp/effect_settings.h"

namespace quelo {

QueloKernel::QueloKernel(AUEffectBase& unit, const SuppressionSettings* suppression)
    : AUKernelBase(unit), settings(suppression) {
  const auto rate = static_cast<float>(unit.GetSampleRate());
  processor.InitForRate(rate);
}

void QueloKernel::Reset() { processor.Reset(); }

void QueloKernel::Process(const Float32* source, Float32* destination, UInt32 frames, UInt32,
                          bool& ioSilence) {
  AudioUnitParameterValue intensity =
      audioUnit.Globals()->GetParameter(static_cast<AudioUnitParameterID>(SettingId::kIntensity));
  // The unit keeps what a host set; the processor gets a value in range.
  const SettingInfo& range = Setting(SettingId::kIntensity);
  // The finite test comes first because std::clamp would pass a NaN through. A stored 1.7 runs as
  // 1.
  intensity = std::isfinite(intensity) ? std::clamp(intensity, range.minimum, range.maximum) : range.defaultValue;
  if (settings) {
    processor.SetMethod(settings->method.load(std::memory_order_relaxed));
    processor.SetFundamental(settings->fundamental.load(std::memory_order_relaxed));
    // Acquire, unlike the relaxed loads above, because this pointer leads to further data the
    // processor reads.
    processor.SetGuide(settings->guide.load(std::memory_order_acquire));
  }
  processor.Process(static_cast<int64_t>(frames), source, destination, intensity);
  // The flag is only ever lowered: a slice that arrives as not silent stays so, even with all-zero
  // output.
  if (ioSilence) {
    ioSilence = std::all_of(destination, destination + frames,
                            [](Float32 sample) { return sample == 0.0f; });
  }
}

}  // namespace quelo
