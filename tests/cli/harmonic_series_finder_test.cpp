// The whole-stream search for a steady harmonic series: drones and hum are
// found at their fundamental (not at a multiple or a divisor) under speech-
// and music-like content; sustained notes, speech, noise and silence are not
// taken for a drone.
#include "cli/harmonic_series_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace quelo::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 22050;  // the finder's frame is 0.37 s at any rate

using Signal = std::vector<float>;

Signal Silence(double seconds, double rate = kRate) { return Signal(size_t(seconds * rate), 0.0f); }

void AddInto(Signal& to, const Signal& from, double gain = 1.0) {
  for (size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] += float(gain * from[i]);
}

double Rms(const Signal& s) {
  double sum = 0;
  for (float x : s) sum += double(x) * x;
  return std::sqrt(sum / std::max<size_t>(s.size(), 1));
}

// Harmonics n = 1, 1 + step, ... of `hz` below 5 kHz (and half the rate),
// amplitude 1/n, fixed random phases.
Signal Drone(double hz, double seconds, int step = 1, double rate = kRate) {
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
Signal DriftingDrone(double hz, double drift, double seconds) {
  Signal out = Silence(seconds);
  double phase = 0;
  for (size_t t = 0; t < out.size(); ++t) {
    phase += 2 * kPi * hz * (1 + drift * std::sin(2 * kPi * double(t) / (20 * kRate))) / kRate;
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
Signal SpeechLike(double seconds, unsigned seed) {
  Signal out = Silence(seconds);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  size_t t = 0;
  while (t < out.size()) {
    const size_t length = size_t((0.12 + 0.23 * u(random)) * kRate);
    const double f0Start = 90 + 160 * u(random), f0End = f0Start * (0.8 + 0.4 * u(random));
    const double formants[3] = {300 + 600 * u(random), 900 + 1400 * u(random), 2300 + 900 * u(random)};
    double phase = 0;
    for (size_t i = 0; i < length && t + i < out.size(); ++i) {
      const double x = double(i) / length;
      const double f0 = f0Start + (f0End - f0Start) * x;
      phase += 2 * kPi * f0 / kRate;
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
    const size_t gap = size_t((0.03 + 0.15 * u(random)) * kRate);
    const bool fricative = u(random) < 0.4;
    for (size_t i = 0; i < gap && t + i < out.size(); ++i)
      out[t + i] = fricative ? float(0.05 * (u(random) - 0.5)) : 0.0f;
    t += gap;
  }
  return out;
}

// Music-like: two voices of sustained notes (0.4-2 s, organ-like, eight
// harmonics) from an equal-tempered C major scale, over a bass line.
Signal MusicLike(double seconds, unsigned seed) {
  Signal out = Silence(seconds);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  auto note = [&](int octaveBase, double minSeconds, double maxSeconds, double level) {
    size_t t = 0;
    while (t < out.size()) {
      const int semitone = octaveBase + scale[int(7 * u(random)) % 7] + 12 * int(2 * u(random));
      const double hz = 440.0 * std::exp2((semitone - 9) / 12.0);
      const size_t length = size_t((minSeconds + (maxSeconds - minSeconds) * u(random)) * kRate);
      for (size_t i = 0; i < length && t + i < out.size(); ++i) {
        const double envelope = std::min({1.0, i / (0.02 * kRate), (length - i) / (0.05 * kRate)});
        const double phase = 2 * kPi * hz * i / kRate;
        double sample = 0, previous = 0, current = std::sin(phase);
        const double twiceCos = 2 * std::cos(phase);
        for (int n = 1; n <= 8 && n * hz < kRate / 2; ++n) {  // sin(n phase) by recurrence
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

Signal Noise(double seconds, double level, unsigned seed) {
  Signal out = Silence(seconds);
  std::mt19937 random(seed);
  std::normal_distribution<double> n(0, level);
  for (float& x : out) x = float(n(random));
  return out;
}

// `content` with `drone` mixed 20 dB below it (in RMS).
Signal Under(const Signal& content, const Signal& drone, double db = -20) {
  Signal out = content;
  AddInto(out, drone, std::pow(10, db / 20) * Rms(content) / Rms(drone));
  return out;
}

std::optional<HarmonicSeries> Strongest(const Signal& signal, double rate = kRate, int channels = 1) {
  HarmonicSeriesFinder finder(rate, channels);
  // Uneven pieces, as a file's slices come.
  for (size_t at = 0; at < signal.size();) {
    const size_t frames = std::min<size_t>(1000 + at % 777, (signal.size() - at) / channels);
    if (frames == 0) break;
    finder.Add(signal.data() + at, int64_t(frames));
    at += frames * channels;
  }
  return finder.Strongest();
}

struct SeriesCase {
  std::string name;
  std::function<Signal()> make;
  double expectedHz;  // 0: nothing to find
  // Relative; well within what the tracking method's search and loop pull in.
  double tolerance = 5e-4;
};

TEST(HarmonicSeriesFinder, FindsSteadySeriesAtTheirFundamentalAndNothingElse) {
  const double s = 12.0;  // shorter music in one key can keep a comb steady
  const std::vector<SeriesCase> cases = {
      {"drone alone", [&] { Signal d = Drone(236.5, s); AddInto(d, Noise(s, 1e-3, 1)); return d; }, 236.5},
      {"drone under speech", [&] { return Under(SpeechLike(s, 2), Drone(236.5, s)); }, 236.5},
      {"drone under music", [&] { return Under(MusicLike(s, 3), Drone(236.5, s)); }, 236.5},
      {"50 Hz hum under speech", [&] { return Under(SpeechLike(s, 4), Drone(50, s)); }, 50},
      {"60 Hz hum under music", [&] { return Under(MusicLike(s, 5), Drone(60, s)); }, 60},
      {"odd harmonics only", [&] { return Under(SpeechLike(s, 6), Drone(120.3, s, 2)); }, 120.3},
      {"800 Hz drone", [&] { return Under(SpeechLike(s, 7), Drone(800, s)); }, 800},
      {"drone drifting by 0.3 %", [&] { Signal d = DriftingDrone(236.5, 0.003, s); AddInto(d, Noise(s, 0.02, 14)); return d; },
       236.5, 0.003},  // somewhere within the drift
      {"speech", [&] { return SpeechLike(s, 8); }, 0},
      {"music of sustained notes", [&] { return MusicLike(s, 9); }, 0},
      {"music, another", [&] { return MusicLike(s, 10); }, 0},
      {"white noise", [&] { return Noise(s, 0.1, 11); }, 0},
      {"silence", [&] { return Silence(s); }, 0},
  };
  for (const auto& c : cases) {
    const auto found = Strongest(c.make());
    if (c.expectedHz == 0) {
      EXPECT_FALSE(found) << c.name << ": " << found->fundamentalHz << " Hz, steadiness " << found->steadiness;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_NEAR(found->fundamentalHz, c.expectedHz, c.tolerance * c.expectedHz) << c.name;
    EXPECT_GE(found->steadyHarmonics, 3) << c.name;
  }
}

// What a check of a chosen fundamental asks: is there a series near it, and
// which other one is there.
TEST(HarmonicSeriesFinder, AnswersNearAChosenFundamental) {
  const Signal hum = Under(SpeechLike(8, 12), Drone(60, 8));
  HarmonicSeriesFinder finder(kRate, 1);
  finder.Add(hum.data(), int64_t(hum.size()));
  EXPECT_FALSE(finder.Near(236.5));
  EXPECT_FALSE(finder.Near(50));
  const auto near = finder.Near(60);
  ASSERT_TRUE(near);
  EXPECT_NEAR(near->fundamentalHz, 60, 0.01);
  EXPECT_GT(finder.SteadinessAt(60), kSteadySeries);
  EXPECT_LT(finder.SteadinessAt(236.5), 0.1);
  ASSERT_TRUE(finder.Strongest());
  EXPECT_NEAR(finder.Strongest()->fundamentalHz, 60, 0.01);
}

// The channels' evidence is pooled without summing them, so a drone in
// opposite phase on two channels is still found; a stream shorter than a
// frame gives nothing.
TEST(HarmonicSeriesFinder, PoolsChannelsAndToleratesShortStreams) {
  const Signal drone = Drone(236.5, 4), speech = SpeechLike(4, 13);
  Signal stereo(2 * drone.size());
  for (size_t i = 0; i < drone.size(); ++i) {
    stereo[2 * i] = 0.05f * drone[i] + speech[i];
    stereo[2 * i + 1] = -0.05f * drone[i];
  }
  const auto found = Strongest(stereo, kRate, 2);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->fundamentalHz, 236.5, 0.01);

  HarmonicSeriesFinder tiny(kRate, 1);
  tiny.Add(drone.data(), tiny.FrameSize() - 1);
  EXPECT_FALSE(tiny.Strongest());
  EXPECT_EQ(tiny.SteadinessAt(236.5), 0.0);
}

TEST(HarmonicSeriesFinder, FindsTheDroneAtEveryRate) {
  for (double rate : {8000.0, 44100.0, 96000.0}) {
    Signal d = Drone(236.5, 4, 1, rate);
    const auto found = Strongest(d, rate);
    ASSERT_TRUE(found) << rate;
    EXPECT_NEAR(found->fundamentalHz, 236.5, 0.01) << rate;
  }
}

}  // namespace
}  // namespace quelo::cli
