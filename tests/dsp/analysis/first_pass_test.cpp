// The first pass on synthetic files: where it finds a drone, its
// fundamental frame by frame, and its harmonics; and material it must not
// take for one.
#include "dsp/analysis/first_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quelo {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 22050;
constexpr double kSeconds = 12;

using Track = std::function<double(double)>;  // fundamental (Hz, 0: none) at a time (s)

// A harmonic series following `f0(t)` with amplitudes `gain(n)` (up to
// 4.5 kHz), fixed pseudo-random phases.
std::vector<double> Series(const Track& f0, const std::function<double(int)>& gain, uint32_t seed = 3) {
  const auto n = static_cast<size_t>(kSeconds * kRate);
  std::vector<double> out(n, 0.0);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> start(0.0, kTwoPi);
  std::vector<double> phase(60);
  for (double& p : phase) p = start(rng);
  for (size_t t = 0; t < n; ++t) {
    const double f = f0(static_cast<double>(t) / kRate);
    if (f <= 0.0) continue;
    for (int h = 1; h <= 60 && h * f < 4500.0; ++h) {
      phase[h - 1] += kTwoPi * h * f / kRate;
      out[t] += gain(h) * std::sin(phase[h - 1]);
    }
  }
  return out;
}

// Speech-like: syllables of 0.15 to 0.4 s, each a harmonic series gliding
// from one pitch (90 ... 260 Hz) towards another, with a vowel's formants.
std::vector<double> Babble(uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pitch(90.0, 260.0), length(0.15, 0.4), formant(300.0, 2500.0);
  const auto n = static_cast<size_t>(kSeconds * kRate);
  std::vector<double> out(n, 0.0);
  std::vector<double> phase(40, 0.0);
  size_t t = 0;
  while (t < n) {
    const auto end = std::min(n, t + static_cast<size_t>(length(rng) * kRate));
    const double from = pitch(rng), to = pitch(rng), f1 = formant(rng), f2 = formant(rng);
    for (size_t i = t; i < end; ++i) {
      const double x = static_cast<double>(i - t) / static_cast<double>(end - t);
      const double f = from + (to - from) * x;
      const double envelope = std::sin(3.14159265 * x);
      for (int h = 1; h <= 40 && h * f < 5000.0; ++h) {
        phase[h - 1] += kTwoPi * h * f / kRate;
        const double fh = h * f;
        const double g = 1.0 / (1.0 + std::pow((fh - f1) / 150.0, 2)) + 1.0 / (1.0 + std::pow((fh - f2) / 200.0, 2));
        out[i] += 0.3 * envelope * g * std::sin(phase[h - 1]);
      }
    }
    t = end;
  }
  return out;
}

std::vector<double> Noise(double level, uint32_t seed = 9) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, level);
  std::vector<double> out(static_cast<size_t>(kSeconds * kRate));
  for (double& x : out) x = g(rng);
  return out;
}

std::vector<double> Plus(std::vector<double> a, const std::vector<double>& b, double scale = 1.0) {
  for (size_t i = 0; i < a.size(); ++i) a[i] += scale * b[i];
  return a;
}

DroneGuide Analyse(const std::vector<double>& signal, const FirstPassRange& range) {
  std::vector<float> mono(signal.begin(), signal.end());
  DroneFirstPass pass(kRate, 1, range);
  pass.Add(mono.data(), static_cast<int64_t>(mono.size()));
  return pass.Finish();
}

DroneGuide Analyse(const std::vector<double>& signal, double fundamental) {
  return Analyse(signal, RangeAbout(fundamental));
}

double OneOverN(int n) { return 0.02 / n; }

TEST(FirstPass, FollowsTheDroneFrameByFrame) {
  struct Case {
    std::string name;
    Track f0;
    std::function<double(int)> gain = OneOverN;
    double tolerance = 0.1;  // Hz
  };
  const Case cases[] = {
      {"steady", [](double) { return 236.5; }},
      {"detuned +1.8 %", [](double) { return 240.757; }},
      {"starting at 5 s", [](double t) { return t >= 5.0 ? 236.5 : 0.0; }},
      {"a step of +1 % at 6 s", [](double t) { return t < 6.0 ? 236.5 : 238.865; }},
      // Up to 0.56 Hz/s; the frames are 1.5 s long.
      {"drifting +-0.3 % over 8 s", [](double t) { return 236.5 * (1.0 + 0.003 * std::sin(kTwoPi * t / 8.0)); },
       OneOverN, 0.2},
      {"the first three harmonics", [](double) { return 236.5; }, [](int n) { return n <= 3 ? 0.02 : 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> drone = Series(c.f0, c.gain);
    // Under speech-like babble about 20 dB louder, and faint noise.
    const DroneGuide guide = Analyse(Plus(Plus(Babble(5), drone), Noise(0.001)), 236.5);
    ASSERT_TRUE(guide.Found());
    int checked = 0;
    for (double t = 1.0; t < kSeconds - 1.0; t += 0.25) {
      const double truth = c.f0(t);
      // Near an onset or a step the frames straddle both sides.
      if (std::fabs(t - 5.0) < 1.0 || std::fabs(t - 6.0) < 1.0) continue;
      const GuideFrame g = guide.At(t);
      ++checked;
      const bool right = truth > 0.0 ? g.drone && std::fabs(g.fundamentalHz - truth) <= c.tolerance : !g.drone;
      if (!right) ADD_FAILURE() << "at " << t << " s: " << g.fundamentalHz << " Hz, truth " << truth;
    }
    EXPECT_GT(checked, 20);
  }
}

TEST(FirstPass, TellsWhichHarmonicsThereAre) {
  // Odd harmonics only: the even ones are not the drone's.
  const auto odd = [](int n) { return n % 2 ? 0.02 / n : 0.0; };
  const DroneGuide guide = Analyse(Plus(Series([](double) { return 236.5; }, odd), Noise(0.002)), 236.5);
  const GuideFrame g = guide.At(6.0);
  ASSERT_TRUE(g.drone);
  ASSERT_GE(g.harmonicCount, 15);
  for (int64_t n = 1; n <= 15; ++n) EXPECT_EQ(g.harmonics[n - 1], n % 2) << "harmonic " << n;
}

TEST(FirstPass, FindsNoDroneInMaterialWithout) {
  struct Case {
    std::string name;
    std::vector<double> signal;
  };
  const Case cases[] = {
      {"digital silence", std::vector<double>(static_cast<size_t>(kSeconds * kRate), 0.0)},
      {"noise", Noise(0.1)},
      {"speech-like babble", Babble(11)},
      {"babble over noise", Plus(Babble(12), Noise(0.01))},
  };
  for (const Case& c : cases) {
    const DroneGuide guide = Analyse(c.signal, 236.5);
    EXPECT_FALSE(guide.Found()) << c.name << ": " << guide.MedianHz() << " Hz";
    EXPECT_FALSE(guide.At(6.0).drone) << c.name;
  }
}

// The whole 40 ... 1000 Hz: the drone's own fundamental, not a multiple
// of it; nothing in material without one.
TEST(FirstPass, SearchesTheWholeRange) {
  constexpr FirstPassRange kWhole{40.0, 1000.0};
  for (const double f : {50.0, 60.0, 236.5, 413.7}) {
    const DroneGuide guide =
        Analyse(Plus(Plus(Babble(5), Series([f](double) { return f; }, OneOverN)), Noise(0.001)), kWhole);
    ASSERT_TRUE(guide.Found()) << f;
    EXPECT_NEAR(guide.MedianHz(), f, 0.1);
  }
  EXPECT_FALSE(Analyse(Plus(Babble(12), Noise(0.01)), kWhole).Found());
  EXPECT_FALSE(Analyse(std::vector<double>(static_cast<size_t>(kSeconds * kRate), 0.0), kWhole).Found());
}

TEST(FirstPass, ReportsTheSpansAndTheRange) {
  const Track f0 = [](double t) { return t >= 4.0 && t < 9.0 ? 236.5 : 0.0; };
  const DroneGuide guide = Analyse(Plus(Series(f0, OneOverN), Noise(0.002)), 236.5);
  ASSERT_EQ(guide.Spans().size(), 1u);
  EXPECT_NEAR(guide.Spans()[0].startSeconds, 4.0, 1.0);
  EXPECT_NEAR(guide.Spans()[0].endSeconds, 9.0, 1.0);
  EXPECT_NEAR(guide.MedianHz(), 236.5, 0.05);
  EXPECT_LE(guide.HighestHz() - guide.LowestHz(), 0.1);
  EXPECT_TRUE(guide.At(6.5).steady);
  // A drone over the whole file: one span from its first sample to its last.
  const DroneGuide whole = Analyse(Plus(Series([](double) { return 236.5; }, OneOverN), Noise(0.002)), 236.5);
  ASSERT_EQ(whole.Spans().size(), 1u);
  EXPECT_EQ(whole.Spans()[0].startSeconds, 0.0);
  EXPECT_DOUBLE_EQ(whole.Spans()[0].endSeconds, kSeconds);
  // An empty stream: nothing found, every time says no drone.
  DroneFirstPass empty(kRate, 2, RangeAbout(236.5));
  const DroneGuide none = empty.Finish();
  EXPECT_FALSE(none.Found());
  EXPECT_FALSE(none.At(0.0).drone);
}

}  // namespace
}  // namespace quelo
