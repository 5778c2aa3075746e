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

namespace {

// The band test for harmonic number n, whose counter is single precision so
// that high harmonics land exactly where the band tests expect them.
bool InBand(float n, float frequency, float toleranceFactor, float fundamental) {
  const float h = n * fundamental;
  return std::fabs(h - frequency) < BandHalfWidth(toleranceFactor, h);
}

// The highest harmonic number tried: harmonics are tried while h <= nyquist,
// and the first is always tried. 0 when nyquist lies below the fundamental.
float HighestHarmonic(double nyquist, float fundamental) {
  if (!(nyquist >= static_cast<double>(fundamental))) return 0.0f;
  float n = 1.0f;
  while (static_cast<double>((n + 1.0f) * fundamental) <= nyquist) n += 1.0f;
  return n;
}

// Every harmonic from 1 to highest, as the band test defines the marking.
bool NearAnyHarmonic(float frequency, float toleranceFactor, float highest, float fundamental) {
  bool near = false;
  for (float n = 1.0f; n <= highest; n += 1.0f) near |= InBand(n, frequency, toleranceFactor, fundamental);
  return near;
}

// Harmonics first ... last (clamped to 1 ... highest) against the band test.
bool NearHarmonicIn(double first, double last, float frequency, float toleranceFactor, float highest,
                    float fundamental) {
  const float from = static_cast<float>(std::max(first, 1.0));
  const float to = static_cast<float>(std::min(last, static_cast<double>(highest)));
  for (float n = from; n <= to; n += 1.0f) {
    if (InBand(n, frequency, toleranceFactor, fundamental)) return true;
  }
  return false;
}

// Wide bands (s >= 1/2, an intensity beyond about 5.8, up to an infinite
// factor). Below f the test f - 2 < (1 + s) h grows with h, so the highest
// harmonic below f decides; above f the test (1 - s) h < f + 2 is monotone
// in h, so either the lowest harmonic above f or the highest harmonic of
// all decides. The harmonics around f, the first and the last, with the
// same margin, give the answer of trying every one.
bool NearAnyHarmonicWide(float frequency, float toleranceFactor, float highest, float fundamental) {
  const double middle = static_cast<double>(frequency) / static_cast<double>(fundamental);
  const double top = highest;
  return NearHarmonicIn(std::floor(middle) - 2.0, std::ceil(middle) + 2.0, frequency, toleranceFactor, highest,
                        fundamental) ||
         NearHarmonicIn(1.0, 3.0, frequency, toleranceFactor, highest, fundamental) ||
         NearHarmonicIn(top - 2.0, top, frequency, toleranceFactor, highest, fundamental);
}

// The same answer, trying only the harmonics whose band can reach the
// frequency. A band's half-width is about s*h + 2 Hz with s = |factor - 1|,
// so for s < 1/2 only harmonics between (f - 2)/(1 + s) and (f + 2)/(1 - s)
// can hold f; two harmonics of margin on each side absorb rounding.
bool NearAnyHarmonicFast(float frequency, float toleranceFactor, float highest, float fundamental) {
  const double slope = std::fabs(static_cast<double>(toleranceFactor) - 1.0);
  if (std::isnan(slope) || !std::isfinite(frequency)) {
    return NearAnyHarmonic(frequency, toleranceFactor, highest, fundamental);
  }
  if (!(slope < 0.5)) return NearAnyHarmonicWide(frequency, toleranceFactor, highest, fundamental);
  const double f = frequency;
  const double low = std::floor((f - 2.0) / ((1.0 + slope) * static_cast<double>(fundamental))) - 2.0;
  const double high = std::ceil((f + 2.0) / ((1.0 - slope) * static_cast<double>(fundamental))) + 2.0;
  return NearHarmonicIn(low, high, frequency, toleranceFactor, highest, fundamental);
}

}  // namespace

bool IsNearHarmonic(float frequency, float toleranceFactor, double nyquist, float fundamental) {
  return NearAnyHarmonic(frequency, toleranceFactor, HighestHarmonic(nyquist, fundamental), fundamental);
}

namespace {

void MarkKeptBins(const HarmonicBandBuffers& b, int64_t count, float toleranceFactor, double nyquist,
                  float fundamental) {
  const float highest = HighestHarmonic(nyquist, fundamental);
  for (int64_t k = 0; k < count; ++k) {
    b.keepFlags[k] = NearAnyHarmonicFast(b.trueFrequency[k], toleranceFactor, highest, fundamental) ? 0 : 1;
  }
}

// Ascending order with NaN above everything, so that the order stays a
// strict weak ordering whatever the magnitudes hold. A function object, so
// that the searches and the sort inline it.
struct BeforeOrder {
  bool operator()(float a, float b) const { return a < b || (b != b && a == a); }
};
constexpr BeforeOrder Before{};

// The sorted window after one value leaves and one enters, written from
// `in` to `out` without a branch on the values: the leaving value's place
// and the entering value's (after any equal values, as an upper bound
// would put it) are counted, and each place of the new window picks its
// value from the place before, the same place or the place after. in[-1]
// and in[size] must be readable (their values are never picked).
void SlideSortedWindow(const float* in, float* out, int32_t size, float leaving, float entering) {
  int32_t removed = 0;   // the place the leaving value frees
  int32_t inserted = 0;  // the entering value's place among the others
  for (int32_t i = 0; i < size; ++i) {
    removed += Before(in[i], leaving) ? 1 : 0;
    inserted += Before(entering, in[i]) ? 0 : 1;
  }
  inserted -= Before(entering, leaving) ? 0 : 1;  // the leaving value was counted
  for (int32_t j = 0; j < size; ++j) {
    const float before = in[j - 1];
    const float here = in[j];
    const float after = in[j + 1];
    const float remaining = j < removed ? here : after;        // value j once the leaving one is out
    const float shifted = j - 1 < removed ? before : here;     // value j - 1 of the same
    out[j] = j < inserted ? remaining : (j == inserted ? entering : shifted);
  }
}

// Median of the window of w bins below k, bin k and w - 1 bins above,
// clamped at the ends: the upper of the two middle values. Consecutive
// windows differ by one value, so a sorted window slides across the bins,
// between two halves of the scratch.
void TakeMedians(const HarmonicBandBuffers& b, int64_t count) {
  const int64_t w = b.medianHalfWidth;
  const auto size = static_cast<int32_t>(2 * w);
  const int64_t last = b.binCount - 1;
  auto at = [&](int64_t k) { return b.magnitude[std::clamp(k, int64_t{0}, last)]; };

  float* current = b.medianWindow + 1;
  float* next = b.medianWindow + size + 3;
  current[-1] = current[size] = next[-1] = next[size] = 0.0f;
  for (int64_t i = 0; i < size; ++i) current[i] = at(i - w);
  std::sort(current, current + size, Before);
  b.medianMagnitude[0] = current[w];
  for (int64_t k = 1; k < count; ++k) {
    SlideSortedWindow(current, next, size, at(k - 1 - w), at(k + w - 1));
    std::swap(current, next);
    b.medianMagnitude[k] = current[w];
  }
}

}  // namespace

int64_t ReplacedBinCount(int64_t binCount) { return binCount / 8; }

int64_t MedianScratchFloats(int64_t halfWidth) { return 2 * (2 * halfWidth + 2); }

void SuppressHarmonicBands(const HarmonicBandBuffers& b, double sampleRate,
                           double intensityExponent, float fundamental) {
  // Replacement is confined to bins below binCount / 8, a sixteenth of the
  // sample rate; only their marks and medians are taken. The medians still
  // read the magnitudes of the w - 1 bins above, which their windows span.
  const int64_t replaced = ReplacedBinCount(b.binCount);
  if (replaced <= 0) return;
  const float toleranceFactor = ToleranceFactor(intensityExponent);
  MarkKeptBins(b, replaced, toleranceFactor, 0.5 * sampleRate, fundamental);
  if (b.medianHalfWidth != 0) {
    TakeMedians(b, replaced);
  } else {
    std::copy(b.magnitude, b.magnitude + replaced, b.medianMagnitude);
  }
  for (int64_t k = 0; k < replaced; ++k) {
    const float own = b.magnitude[k];
    b.replacedMagnitude[k] = b.keepFlags[k] == 0 ? std::min(b.medianMagnitude[k], own) : own;
  }
  std::copy(b.replacedMagnitude, b.replacedMagnitude + replaced, b.magnitude);
}

}  // namespace quelo
