#include "dsp/fast_frame.h"

#include <algorithm>

#include "dsp/frame_kernels.h"
#include "dsp/spectral_processor.h"

namespace quelo {

namespace {

FrameBins BinsOf(SpectralProcessor& p) {
  return {p.spectrum.data(),
          p.binPhase.data(),
          p.averageMagnitude.data(),
          p.transientMagnitude.data(),
          p.magnitude.data(),
          p.trueFrequency.data(),
          p.TransformSize() / 2 + 1,
          static_cast<int64_t>(p.trueFrequency.size()),
          p.phaseAdvance,
          static_cast<double>(p.overlap),
          p.binSpacing};
}

}  // namespace

// The tracking method folds every frame's analysed spectrum into its
// harmonic models and its loop, so rounding that differs from the
// reference's would build up there (1.3e-6 relative RMS after a minute at
// 8 kHz); it is given the reference's complex transform, whose spectrum and
// hence whose analysis match the reference's. The median method keeps no
// such state and takes the real transform.
void AnalyseFrameFast(SpectralProcessor& p) {
  const int64_t m = p.TransformSize();
  float* data = p.spectrum.data();
  if (p.method == SuppressionMethod::kTracking) {
    std::fill(data, data + 2 * m, 0.0f);
    for (int64_t i = 0; i < p.frameSize; ++i) data[2 * i] = p.inputQueue[i] * p.window[i];
    p.fft.Forward(data);
  } else {
    for (int64_t i = 0; i < p.frameSize; ++i) data[i] = p.inputQueue[i] * p.window[i];
    std::fill(data + p.frameSize, data + m + 2, 0.0f);
    p.realFft.Forward(data);
  }
  AnalyseBinsOnPath(p.framePath, BinsOf(p));
}

// The real inverse of a half spectrum Z gives x = (1/M) (Z0 + Z(M/2) (-1)^t
// + 2 sum Re Z(k) e^(2 pi i k t / M)): twice the one-sided sum of bins 0
// ... M/2 - 1 the reference takes (its complex inverse clears bin M/2
// with the upper half), except at bin 0, which it counts once. So bin 0
// keeps its full amplitude (the reference halves it), bin M/2 is cleared,
// and the frame is overlap-added at half the reference's scale.
void ResynthesiseFrameFast(SpectralProcessor& p) {
  const int64_t m = p.TransformSize();
  ResynthesiseBinsOnPath(p.framePath, BinsOf(p));
  if (p.method == SuppressionMethod::kTracking) p.tracking.WriteBins(p.spectrum.data());
  p.spectrum[m] = 0.0f;
  p.realFft.Inverse(p.spectrum.data());
  OverlapAdd(p, 1, 0.5);
}

}  // namespace quelo
