// The drone-suppression step of every frame.
//
// Only bins below binCount/8 (H/8, a sixteenth of the sample rate) are ever
// replaced. For each of them, marks whether its true frequency lies
// strictly inside the band around any harmonic of the fundamental
// (kDefaultFundamental unless set) up to half the sample rate, takes the
// median of the steady magnitudes across frequency,
// and pulls the steady magnitude of marked bins down to that median. A bin
// is never raised: the replacement is the smaller of the median and the
// bin's own magnitude. Bins from H/8 up are neither marked nor given a
// median; their magnitudes pass unchanged.
//
// Contract
// - magnitude holds binCount (H) elements; trueFrequency, keepFlags,
//   replacedMagnitude and medianMagnitude hold ReplacedBinCount(H) (R);
//   medianWindow MedianScratchFloats(w).
// - path: kAvx2 marks eight bins at a time and takes the medians eight
//   window places at a time where the machine has AVX2 (the medians where
//   2w is a multiple of 8 and no magnitude is NaN); every other path works
//   one bin and one place at a time. Both give the same bits: the marks
//   come from the same single-precision band tests, the medians are exact.
// - Reads trueFrequency[0 ... R-1] and magnitude[0 ... min(H, R+w-1) - 1]
//   (the median windows of the replaced bins); writes magnitude[0 ... R-1],
//   keepFlags (1 keep, 0 near a harmonic), replacedMagnitude,
//   medianMagnitude (the medians) and the window. No aliasing between
//   arrays.
// - Allocates nothing; real-time safe.
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"
#include "dsp/effect_settings.h"
#include "dsp/suppression_method.h"

namespace quelo {

// Half-width of every band at intensity 0, in Hz.
inline constexpr float kMinimumBandHalfWidth = 2.0f;
// Scale of the intensity exponent: the double one ulp below the double
// nearest 0.1.
inline constexpr double kIntensityExponentScale = 0.09999999999999999;
// Median half-width, in bins, at the 44.1 kHz frame; also the floor at
// lower rates, where fewer bins would not see past a harmonic's own peak.
inline constexpr int64_t kMedianHalfWidthBins = 12;

struct HarmonicBandBuffers {
  const float* trueFrequency;
  float* magnitude;
  int32_t* keepFlags;
  float* replacedMagnitude;
  float* medianMagnitude;
  float* medianWindow;   // MedianScratchFloats(medianHalfWidth) floats
  int64_t binCount;      // H
  int64_t medianHalfWidth;
  InstructionSet path = InstructionSet::kScalar;
};

// R = H / 8: the bins a frame may replace.
int64_t ReplacedBinCount(int64_t binCount);

// w = trunc(rateRatio * 12), never less than 12.
int64_t MedianHalfWidth(float rateRatio);

// The median scratch: two sorted windows of 2w values with margins.
int64_t MedianScratchFloats(int64_t halfWidth);

// 2^g rounded to single precision; g = intensity * kIntensityExponentScale.
float ToleranceFactor(double intensityExponent);

// Half-width of the band around harmonic h, in Hz (single precision).
float BandHalfWidth(float toleranceFactor, float harmonic);

// True when some harmonic band of the drone up to nyquist holds frequency.
bool IsNearHarmonic(float frequency, float toleranceFactor, double nyquist,
                    float fundamental = kDefaultFundamental);

void SuppressHarmonicBands(const HarmonicBandBuffers& buffers, double sampleRate,
                           double intensityExponent, float fundamental = kDefaultFundamental);

}  // namespace quelo
