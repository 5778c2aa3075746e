/*
 * Builds repeatable test signals and measures them. Drone and Tone compute each sample from its
 * absolute index, and Mix layers such signals. LevelAt picks out one frequency where Rms takes in
 * everything, and ToDecibels turns a ratio of two such results into decibels. No state is kept
 * between calls, and the ranges passed in are not checked against the signal's size.
 */
#include "tests/support/signals.h"

#include <cmath>
#include <random>

#include "dsp/effect_settings.h"

namespace quelo::test {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

std::vector<float> Drone(double sampleRate, size_t length, float scale, size_t onset) {
  std::vector<float> out(length, 0.0f);
  std::mt19937 rng(236);
  std::uniform_real_distribution<double> phase(0.0, kTwoPi);
  for (int n = 1; n * kDefaultFundamental < sampleRate / 2; ++n) {
    const double f = n * kDefaultFundamental;
    // One draw per harmonic, made outside the sample loop, so changing the length or onset leaves
    // the phases alone.
    const double p = phase(rng);
    for (size_t t = onset; t < length; ++t) {
      out[t] += static_cast<float>(scale / n * std::sin(kTwoPi * f * static_cast<double>(t) / sampleRate + p));
    }
  }
  return out;
}

std::vector<float> Tone(double sampleRate, size_t length, double frequency, float amplitude) {
  std::vector<float> out(length);
  for (size_t t = 0; t < length; ++t) {
    out[t] = static_cast<float>(amplitude * std::sin(kTwoPi * frequency * static_cast<double>(t) / sampleRate));
  }
  return out;
}

// The result has the length of `a`, so `b` must be at least as long.
std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
  return out;
}

double LevelAt(const std::vector<float>& signal, size_t start, size_t length, double frequency,
               double sampleRate) {
  double re = 0.0, im = 0.0, windowSum = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double x = kTwoPi * static_cast<double>(i) / static_cast<double>(length);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    const double angle = kTwoPi * frequency * static_cast<double>(i) / sampleRate;
    re += w * signal[start + i] * std::cos(angle);
    im -= w * signal[start + i] * std::sin(angle);
    windowSum += w;
  }
  // Dividing by the window's sum undoes its attenuation; the factor 2 restores the half of a real
  // sine's amplitude that sits at the negative frequency. A length of 0 gives NaN.
  return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

double Rms(const std::vector<float>& signal, size_t start, size_t length) {
  double sum = 0.0;
  for (size_t i = start; i < start + length; ++i) sum += double(signal[i]) * signal[i];
  return std::sqrt(sum / static_cast<double>(length));
}

// For amplitude ratios, not power: 0.5 gives about -6.02, and 0 gives minus infinity.
double ToDecibels(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace quelo::test
