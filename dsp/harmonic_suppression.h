// The drone-suppression step of every frame.
//
// Marks each bin whose true frequency lies strictly inside the band around
// any harmonic of 236.5 Hz up to half the sample rate, takes the median of
// the steady magnitudes across frequency, and pulls the steady magnitude of
// marked bins below binCount/8 down to that median. A bin is never raised:
// the replacement is the smaller of the median and the bin's own magnitude.
//
// Contract
// - All arrays hold binCount (H) elements except medianWindow (2w).
// - Reads trueFrequency and magnitude[0 ... H-1]; writes magnitude,
//   keepFlags (1 keep, 0 near a harmonic), replacedMagnitude,
//   medianMagnitude (the medians) and the scratch arrays. No aliasing
//   between arrays.
// - Allocates nothing; real-time safe.
#pragma once

#include <cstdint>

namespace quelo {

// Fundamental of the drone, in Hz.
inline constexpr float kDroneFundamental = 236.5f;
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
  float* medianWindow;   // 2 * medianHalfWidth floats
  float* medianResult;
  int64_t binCount;      // H
  int64_t medianHalfWidth;
};

// w = trunc(rateRatio * 12), never less than 12.
int64_t MedianHalfWidth(float rateRatio);

// 2^g rounded to single precision; g = intensity * kIntensityExponentScale.
float ToleranceFactor(double intensityExponent);

// Half-width of the band around harmonic h, in Hz (single precision).
float BandHalfWidth(float toleranceFactor, float harmonic);

// True when some harmonic band of the drone up to nyquist holds frequency.
bool IsNearHarmonic(float frequency, float toleranceFactor, double nyquist);

void SuppressHarmonicBands(const HarmonicBandBuffers& buffers, double sampleRate,
                           double intensityExponent);

}  // namespace quelo
