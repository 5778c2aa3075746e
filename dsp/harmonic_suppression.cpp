#include "dsp/harmonic_suppression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu/instruction_set.h"
#include "dsp/detail/suppression_steps.h"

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
  return std::fabs(h - frequency) < std::fabs(toleranceFactor * h - h) + kMinimumBandHalfWidth;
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

// floor and ceil for |x| < 2^62, without a call.
double Floor(double x) {
  const auto t = static_cast<double>(static_cast<int64_t>(x));
  return t > x ? t - 1.0 : t;
}
double Ceil(double x) {
  const auto t = static_cast<double>(static_cast<int64_t>(x));
  return t < x ? t + 1.0 : t;
}

// NearAnyHarmonicFast for a whole frame, with its per-frequency constants
// taken once: the two divisions become products with the reciprocals, and
// the bounds are clamped to a little beyond the harmonics tried, which
// keeps the harmonics between them the same. One harmonic of margin on
// each side suffices here: the single-precision band test departs from
// h (1 +- s) by under 2e-7 h, under a harmonic for any n below 10^6, and
// the products differ from the quotients by far less.
void MarkKeptBins(const HarmonicBandBuffers& b, int64_t count, float toleranceFactor, double nyquist,
                  float fundamental) {
  const float highest = HighestHarmonic(nyquist, fundamental);
  const double slope = std::fabs(static_cast<double>(toleranceFactor) - 1.0);
  if (!(slope < 0.5)) {
    for (int64_t k = 0; k < count; ++k) {
      b.keepFlags[k] = NearAnyHarmonicFast(b.trueFrequency[k], toleranceFactor, highest, fundamental) ? 0 : 1;
    }
    return;
  }
  const double below = 1.0 / ((1.0 + slope) * static_cast<double>(fundamental));
  const double above = 1.0 / ((1.0 - slope) * static_cast<double>(fundamental));
  const double top = static_cast<double>(highest) + 4.0;
#if QUELO_X86_PATHS
  if (b.path == InstructionSet::kAvx2 && InstructionSetIsAvailable(InstructionSet::kAvx2) &&
      dsp_detail::MarkKeptBinsAvx2(b.trueFrequency, b.keepFlags, count,
                                   {toleranceFactor, fundamental, highest, below, above, top})) {
    return;
  }
#endif
  for (int64_t k = 0; k < count; ++k) {
    const float frequency = b.trueFrequency[k];
    bool near;
    if (!std::isfinite(frequency)) {
      near = NearAnyHarmonic(frequency, toleranceFactor, highest, fundamental);
    } else {
      const double f = frequency;
      const double low = Floor(std::clamp((f - 2.0) * below, -4.0, top)) - 1.0;
      const double high = Ceil(std::clamp((f + 2.0) * above, -4.0, top)) + 1.0;
      near = NearHarmonicIn(low, high, frequency, toleranceFactor, highest, fundamental);
    }
    b.keepFlags[k] = near ? 0 : 1;
  }
}

// Ascending order with NaN above everything, so that the order stays a
// strict weak ordering whatever the magnitudes hold.
struct NanLastOrder {
  bool operator()(float a, float b) const { return a < b || (b != b && a == a); }
};
// The same order where no value is NaN, as in every frame of real input.
struct PlainOrder {
  bool operator()(float a, float b) const { return a < b; }
};

// Replaces one value of the sorted window by another. The leaving value's
// place and the entering value's (after any equal values, as an upper
// bound would put it) are counted without a branch on the values; only the
// values between the two places move, by one, in one block move.
template <class Order>
void SlideSortedWindow(float* window, int32_t size, float leaving, float entering, Order before) {
  int32_t removed = 0;   // the place the leaving value frees
  int32_t inserted = 0;  // the entering value's place among the others
  for (int32_t i = 0; i < size; ++i) {
    removed += before(window[i], leaving) ? 1 : 0;
    inserted += before(entering, window[i]) ? 0 : 1;
  }
  inserted -= before(entering, leaving) ? 0 : 1;  // the leaving value was counted
  if (removed < inserted) {
    std::memmove(window + removed, window + removed + 1, sizeof(float) * static_cast<size_t>(inserted - removed));
  } else {
    std::memmove(window + inserted + 1, window + inserted, sizeof(float) * static_cast<size_t>(removed - inserted));
  }
  window[inserted] = entering;
}

// Median of the window of w bins below k, bin k and w - 1 bins above,
// clamped at the ends: the upper of the two middle values. Consecutive
// windows differ by one value, so one sorted window slides across the bins.
template <class Order>
void TakeMediansIn(const HarmonicBandBuffers& b, int64_t count, Order before) {
  const int64_t w = b.medianHalfWidth;
  const auto size = static_cast<int32_t>(2 * w);
  const int64_t last = b.binCount - 1;
  auto at = [&](int64_t k) { return b.magnitude[std::clamp(k, int64_t{0}, last)]; };

  float* window = b.medianWindow;
  for (int64_t i = 0; i < size; ++i) window[i] = at(i - w);
  std::sort(window, window + size, before);
  b.medianMagnitude[0] = window[w];
  for (int64_t k = 1; k < count; ++k) {
    SlideSortedWindow(window, size, at(k - 1 - w), at(k + w - 1), before);
    b.medianMagnitude[k] = window[w];
  }
}

// The medians of bins 0 ... count-1, which read the magnitudes up to bin
// count + w - 2; the cheaper order serves unless one of those is NaN.
void TakeMedians(const HarmonicBandBuffers& b, int64_t count) {
  const int64_t read = std::min(b.binCount, count + b.medianHalfWidth - 1);
  bool anyNan = false;
  for (int64_t k = 0; k < read; ++k) anyNan |= b.magnitude[k] != b.magnitude[k];
  if (anyNan) {
    TakeMediansIn(b, count, NanLastOrder{});
#if QUELO_X86_PATHS
  } else if (b.path == InstructionSet::kAvx2 && b.medianHalfWidth % 4 == 0 && InstructionSetIsAvailable(InstructionSet::kAvx2)) {
    dsp_detail::SlideMediansAvx2(b.magnitude, b.binCount, count, b.medianHalfWidth, b.medianMagnitude,
                                 b.medianWindow);
#endif
  } else {
    TakeMediansIn(b, count, PlainOrder{});
  }
}

}  // namespace

int64_t ReplacedBinCount(int64_t binCount) { return binCount / 8; }

int64_t MedianScratchFloats(int64_t halfWidth) { return dsp_detail::VectorMedianScratchFloats(halfWidth); }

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
