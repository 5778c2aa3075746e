#include "dsp/harmonic_suppression.h"

#include <algorithm>
#include <cmath>

namespace quelo {

int64_t MedianHalfWidth(float rateRatio) {
  const auto scaled = static_cast<int64_t>(rateRatio * 12.0f);
  return std::max(scaled, kMedianHalfWidthBins);
}

float ToleranceFactor(double intensityExponent) {
  return static_cast<float>(std::pow(2.0, intensityExponent));
}

float BandHalfWidth(float toleranceFactor, float harmonic) {
  return std::fabs(toleranceFactor * harmonic - harmonic) + kMinimumBandHalfWidth;
}

bool IsNearHarmonic(float frequency, float toleranceFactor, double nyquist) {
  if (!(nyquist >= static_cast<double>(kDroneFundamental))) return false;
  // Every harmonic up to nyquist is tried; the counter is single precision
  // so that high harmonics land exactly where the band tests expect them.
  bool near = false;
  float n = 1.0f;
  float h = n * kDroneFundamental;
  do {
    if (std::fabs(h - frequency) < BandHalfWidth(toleranceFactor, h)) near = true;
    n += 1.0f;
    h = n * kDroneFundamental;
  } while (static_cast<double>(h) <= nyquist);
  return near;
}

namespace {

void MarkKeptBins(const HarmonicBandBuffers& b, float toleranceFactor, double nyquist) {
  for (int64_t k = 0; k < b.binCount; ++k) {
    b.keepFlags[k] = IsNearHarmonic(b.trueFrequency[k], toleranceFactor, nyquist) ? 0 : 1;
  }
}

// Median of the window of w bins below k, bin k and w - 1 bins above,
// clamped at the ends; the upper of the two middle values.
void TakeMedians(const HarmonicBandBuffers& b) {
  const int64_t w = b.medianHalfWidth;
  const int64_t last = b.binCount - 1;
  for (int64_t k = 0; k < b.binCount; ++k) {
    for (int64_t i = 0; i < 2 * w; ++i) {
      b.medianWindow[i] = b.medianMagnitude[std::clamp(k - w + i, int64_t{0}, last)];
    }
    std::nth_element(b.medianWindow, b.medianWindow + w, b.medianWindow + 2 * w);
    b.medianResult[k] = b.medianWindow[w];
  }
  std::copy(b.medianResult, b.medianResult + b.binCount, b.medianMagnitude);
}

}  // namespace

void SuppressHarmonicBands(const HarmonicBandBuffers& b, double sampleRate,
                           double intensityExponent) {
  const float toleranceFactor = ToleranceFactor(intensityExponent);
  std::copy(b.magnitude, b.magnitude + b.binCount, b.replacedMagnitude);
  std::copy(b.magnitude, b.magnitude + b.binCount, b.medianMagnitude);

  MarkKeptBins(b, toleranceFactor, 0.5 * sampleRate);
  if (b.medianHalfWidth != 0) TakeMedians(b);

  // Replacement is confined to bins below binCount / 8, a sixteenth of the
  // sample rate; marked bins above keep their magnitude.
  const int64_t replaceLimit = b.binCount / 8;
  for (int64_t k = 0; k < replaceLimit; ++k) {
    if (b.keepFlags[k] == 0) {
      b.replacedMagnitude[k] = std::min(b.medianMagnitude[k], b.replacedMagnitude[k]);
    }
  }
  std::copy(b.replacedMagnitude, b.replacedMagnitude + b.binCount, b.magnitude);
}

}  // namespace quelo
