#include "dsp/processor_memory.h"

#include "dsp/frame_geometry.h"
#include "dsp/harmonic_suppression.h"
#include "dsp/tracking/tracking_suppression.h"
#include "fft/complex_fft.h"
#include "fft/real_fft.h"

namespace quelo {

int64_t ProcessorMemoryBytes(int64_t baseFrameSize, int64_t overlap, int64_t padFactor, float sampleRate) {
  const FrameGeometry g = ComputeFrameGeometry(baseFrameSize, overlap, sampleRate);
  const int64_t n = g.frameSize;
  const int64_t m = padFactor * n;  // transform size M
  const int64_t r = ReplacedBinCount(m / 2);  // R: the bins that may be replaced
  const int64_t w = MedianHalfWidth(g.rateRatio);
  const int64_t floats = 3 * (2 * n)  // input and output queues, accumulator
                         + 2 * m      // spectrum
                         + 4 * m      // phase, magnitude, average, transient part
                         + n          // window
                         + 3 * r      // true frequency, replaced and median magnitude
                         + MedianScratchFloats(w)  // median windows
                         + ComplexFft::TableFloats(m)  // reference path's transform
                         + RealFft::TableFloats(m);    // fast path's (none below 16 points)
  // The tracking stage, built for the unpadded frame at every fundamental.
  const auto tracking = static_cast<int64_t>(TrackingSuppression::StateBytes(
      {static_cast<double>(sampleRate), n, g.hop, n / 2 + 1}));
  return floats * int64_t{sizeof(float)} + r * int64_t{sizeof(int32_t)}  // + keep flags
         + tracking;
}

int64_t EffectMemoryBytes(int64_t channels, double sampleRate) {
  if (channels <= 0 || !IsSupportedSampleRate(sampleRate)) return 0;
  return channels * ProcessorMemoryBytes(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, static_cast<float>(sampleRate));
}

bool FitsEffectMemory(int64_t channels, double sampleRate) {
  return EffectMemoryBytes(channels, sampleRate) <= kMaxEffectMemoryBytes;
}

}  // namespace quelo
