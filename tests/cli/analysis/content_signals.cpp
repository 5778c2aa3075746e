#include "tests/cli/analysis/content_signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace quelo::test {
namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

Signal Silence(double seconds, double rate) { return Signal(size_t(seconds * rate), 0.0f); }

void AddInto(Signal& to, const Signal& from, double gain) {
  for (size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] += float(gain * from[i]);
}

double Rms(const Signal& s) {
  double sum = 0;
  for (float x : s) sum += double(x) * x;
  return std::sqrt(sum / std::max<size_t>(s.size(), 1));
}

// Harmonics n = 1, 1 + step, ... of `hz` below 5 kHz (and half the rate),
// amplitude 1/n, fixed random phases.
Signal Drone(double hz, double seconds, int step, double rate) {
  Signal out = Silence(seconds, rate);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> phase(0, 2 * kPi);
  for (int n = 1; n * hz < std::min(rate / 2, 5000.0); n += step) {
    // A rotating phasor, renormalised now and then.
    const std::complex<double> turn = std::polar(1.0, 2 * kPi * n * hz / rate);
    std::complex<double> z = std::polar(1.0 / n, phase(random));
    for (size_t t = 0; t < out.size(); ++t, z *= turn) {
      out[t] += float(z.imag());
      if (t % 4096 == 0) z *= 1.0 / (n * std::abs(z));
    }
  }
  return out;
}

// The drone's fundamental drifting sinusoidally by +-`drift` (relative)
// with a period of 20 s, every harmonic below 5 kHz at 1/n.
Signal DriftingDrone(double hz, double drift, double seconds, double rate) {
  Signal out = Silence(seconds, rate);
  double phase = 0;
  for (size_t t = 0; t < out.size(); ++t) {
    phase += 2 * kPi * hz * (1 + drift * std::sin(2 * kPi * double(t) / (20 * rate))) / rate;
    double sample = 0, previous = 0, current = std::sin(phase);
    const double twiceCos = 2 * std::cos(phase);
    for (int n = 1; n * hz < 5000; ++n) {  // sin(n phase) by recurrence
      sample += current / n;
      const double next = twiceCos * current - previous;
      previous = current;
      current = next;
    }
    out[t] = float(sample);
  }
  return out;
}

// Speech-like: voiced syllables of 120-350 ms, pitch gliding within
// 90-250 Hz, harmonics shaped by three moving formants, between them
// noise bursts and pauses.
Signal SpeechLike(double seconds, unsigned seed, double rate) {
  Signal out = Silence(seconds, rate);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  size_t t = 0;
  while (t < out.size()) {
    const size_t length = size_t((0.12 + 0.23 * u(random)) * rate);
    const double f0Start = 90 + 160 * u(random), f0End = f0Start * (0.8 + 0.4 * u(random));
    const double formants[3] = {300 + 600 * u(random), 900 + 1400 * u(random), 2300 + 900 * u(random)};
    double phase = 0;
    for (size_t i = 0; i < length && t + i < out.size(); ++i) {
      const double x = double(i) / length;
      const double f0 = f0Start + (f0End - f0Start) * x;
      phase += 2 * kPi * f0 / rate;
      double sample = 0, previous = 0, current = std::sin(phase);
      const double twiceCos = 2 * std::cos(phase);
      for (int n = 1; n * f0 < 4500; ++n) {  // sin(n phase) by recurrence
        double gain = 0;
        for (double formant : formants) gain += 1.0 / (1.0 + (n * f0 - formant) * (n * f0 - formant) / 14400.0);
        sample += gain * current;
        const double next = twiceCos * current - previous;
        previous = current;
        current = next;
      }
      out[t + i] = float(0.2 * std::sin(kPi * x) * sample);
    }
    t += length;
    const size_t gap = size_t((0.03 + 0.15 * u(random)) * rate);
    const bool fricative = u(random) < 0.4;
    for (size_t i = 0; i < gap && t + i < out.size(); ++i)
      out[t + i] = fricative ? float(0.05 * (u(random) - 0.5)) : 0.0f;
    t += gap;
  }
  return out;
}

// Music-like: two voices of sustained notes (0.4-2 s, organ-like, eight
// harmonics) from an equal-tempered C major scale, over a bass line.
Signal MusicLike(double seconds, unsigned seed, double rate) {
  Signal out = Silence(seconds, rate);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  auto note = [&](int octaveBase, double minSeconds, double maxSeconds, double level) {
    size_t t = 0;
    while (t < out.size()) {
      const int semitone = octaveBase + scale[int(7 * u(random)) % 7] + 12 * int(2 * u(random));
      const double hz = 440.0 * std::exp2((semitone - 9) / 12.0);
      const size_t length = size_t((minSeconds + (maxSeconds - minSeconds) * u(random)) * rate);
      for (size_t i = 0; i < length && t + i < out.size(); ++i) {
        const double envelope = std::min({1.0, i / (0.02 * rate), (length - i) / (0.05 * rate)});
        const double phase = 2 * kPi * hz * i / rate;
        double sample = 0, previous = 0, current = std::sin(phase);
        const double twiceCos = 2 * std::cos(phase);
        for (int n = 1; n <= 8 && n * hz < rate / 2; ++n) {  // sin(n phase) by recurrence
          sample += current / (n * n);
          const double next = twiceCos * current - previous;
          previous = current;
          current = next;
        }
        out[t + i] += float(level * envelope * sample);
      }
      t += length;
    }
  };
  note(0, 0.4, 2.0, 0.15);     // C4 and up
  note(-12, 0.4, 2.0, 0.15);   // C3 and up
  note(-24, 1.0, 2.0, 0.2);    // bass
  return out;
}

Signal Noise(double seconds, double level, unsigned seed, double rate) {
  Signal out = Silence(seconds, rate);
  std::mt19937 random(seed);
  std::normal_distribution<double> n(0, level);
  for (float& x : out) x = float(n(random));
  return out;
}

// `content` with `drone` mixed 20 dB below it (in RMS).
Signal Under(const Signal& content, const Signal& drone, double db) {
  Signal out = content;
  AddInto(out, drone, std::pow(10, db / 20) * Rms(content) / Rms(drone));
  return out;
}

}  // namespace quelo::test
