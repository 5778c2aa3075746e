// The processor's fast frame path against its reference path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/spectral_processor.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Seconds of signal for the tolerance test; QUELO_FAST_PATH_SECONDS
// shortens it where every sample costs more (the sanitizer builds).
double SignalSeconds() {
  // Unset, zero, negative or non-numeric text all give the default: atof turns "abc" into 0, which
  // becomes 60, while "5" gives 5 seconds.
  const char* text = std::getenv("QUELO_FAST_PATH_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 60.0;
}

// Speech-like material: voiced syllables (a pulse train at a gliding pitch
// through three resonators whose centres move from syllable to syllable),
// noise bursts between some of them, pauses, and the level rising and
// falling by 30 dB.
std::vector<float> SpeechLike(double rate, size_t length, uint32_t seed) {
  // One seeded generator feeds every random choice, so a seed repeats its signal. Adding, removing
  // or reordering a draw changes everything after it.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<float> out(length);
  // A two-pole filter that rings at the tuned frequency. Tune changes only the coefficients, so
  // the ringing of one syllable runs on into the next.
  struct Resonator {
    double b1 = 0, b2 = 0, y1 = 0, y2 = 0;
    void Tune(double hz, double bandwidth, double rate) {
      // The pole radius stays below 1 for any positive bandwidth, which keeps the filter stable.
      // At 8000 Hz a bandwidth of 80 Hz gives about 0.969.
      const double r = std::exp(-M_PI * bandwidth / rate);
      b1 = 2 * r * std::cos(2 * M_PI * hz / rate);
      b2 = -r * r;
    }
    double Run(double x) {
      const double y = x + b1 * y1 + b2 * y2;
      y2 = y1;
      y1 = y;
      return y;
    }
  } formants[3];
  const double nyquist = rate / 2;
  double phase = 0, pitch = 120, glide = 0, level = 0.1;
  // Zero makes the first sample start a syllable, so the initial pitch, glide and level are
  // replaced before use.
  size_t syllableEnd = 0;
  bool voiced = true, pause = false;
  for (size_t t = 0; t < length; ++t) {
    if (t == syllableEnd) {
      // Lasts 0.08 to 0.33 seconds, or 640 to 2640 samples at 8000 Hz. The end must lie ahead of
      // t, because the test above is for equality.
      syllableEnd = t + static_cast<size_t>(rate * (0.08 + 0.25 * uniform(rng)));
      pause = uniform(rng) < 0.15;
      voiced = uniform(rng) < 0.8;
      pitch = 90 + 140 * uniform(rng);
      // A change per sample, worth at most 30 Hz per second up or down.
      glide = (uniform(rng) - 0.5) * 60 / rate;
      // The exponent runs from 0 to -1.5, so the level falls between 0.3 and about 0.0095, a span
      // of 30 dB.
      level = 0.3 * std::pow(10.0, -1.5 * uniform(rng));
      const double centres[3] = {300 + 600 * uniform(rng), 900 + 1600 * uniform(rng), 2200 + 1200 * uniform(rng)};
      for (int i = 0; i < 3; ++i) formants[i].Tune(std::min(centres[i], 0.45 * rate), 80 + 60 * i, rate);
    }
    double source = 0;
    if (voiced) {
      pitch += glide;
      phase += pitch / rate;
      // One pulse per pitch period, at 120 Hz and 8000 samples per second about every 67 samples.
      // Subtracting 1 instead of clearing keeps the fraction, so the average pitch does not drift.
      if (phase >= 1) {
        phase -= 1;
        source = 1;
      }
    } else {
      source = 0.1 * (uniform(rng) - 0.5);
    }
    double y = 0;
    for (int i = 0; i < 3; ++i) y += formants[i].Run(source) * (nyquist / 4000.0 + 0.5) * 0.02 / (i + 1);
    // A pause mutes only the output. The source and the resonators run on, so the sound does not
    // restart from silence afterwards.
    out[t] = pause ? 0.0f : static_cast<float>(level * y);
  }
  return out;
}

// The drone, tiled from two seconds (exactly 473 of its periods).
std::vector<float> LongDrone(double rate, size_t length) {
  // Whole periods fill the tile, so it wraps without a jump in phase. This needs twice the rate to
  // be a whole number of samples.
  const auto period = static_cast<size_t>(2 * rate);
  const std::vector<float> tile = test::Drone(rate, period, 0.05f);
  std::vector<float> out(length);
  for (size_t t = 0; t < length; ++t) out[t] = tile[t % period];
  return out;
}

std::vector<float> Render(float rate, SuppressionMethod method, InstructionSet path, const std::vector<float>& input) {
  SpectralProcessor p;
  p.SetMethod(method);
  p.SetFramePath(path);
  p.InitForRate(rate);
  std::vector<float> out(input.size());
  constexpr size_t kSlice = 512;
  for (size_t pos = 0; pos < input.size(); pos += kSlice) {
    const size_t n = std::min(kSlice, input.size() - pos);
    p.Process(static_cast<int64_t>(n), input.data() + pos, out.data() + pos, 0.5f);
  }
  return out;
}

struct PathCase {
  float rate;
  SuppressionMethod method;
};

// Lets the test framework print a readable case when one fails.
std::ostream& operator<<(std::ostream& out, const PathCase& c) {
  return out << c.rate << " Hz, method " << static_cast<int>(c.method);
}

class FastFramePath : public ::testing::TestWithParam<PathCase> {};

// Within 1e-6 relative RMS of the reference on speech with the drone, and
// the same bits on every vector path. The median method's error is stated
// against the reference output. The tracking method's is stated against
// the larger of the input and the reference output: it writes the drone's
// bins back as the spectrum less its model, so the real transform's
// rounding reaches the output at the input's scale, and where the method
// removes nearly everything (99.5 % of the energy at 8 kHz here) the same
// rounding is a larger part of what is left.
TEST_P(FastFramePath, MatchesTheReferenceOnEveryVectorPath) {
  const PathCase c = GetParam();
  const auto length = static_cast<size_t>(SignalSeconds() * c.rate);
  const std::vector<float> input = test::Mix(SpeechLike(c.rate, length, 5), LongDrone(c.rate, length));
  const std::vector<float> reference = Render(c.rate, c.method, InstructionSet::kScalar, input);

  std::vector<float> first;
  for (const InstructionSet path : AvailableInstructionSets()) {
    if (path == InstructionSet::kScalar) continue;
    const std::vector<float> fast = Render(c.rate, c.method, path, input);
    double difference = 0, outputEnergy = 0, inputEnergy = 0;
    for (size_t t = 0; t < length; ++t) {
      const double d = static_cast<double>(fast[t]) - reference[t];
      difference += d * d;
      outputEnergy += static_cast<double>(reference[t]) * reference[t];
      inputEnergy += static_cast<double>(input[t]) * input[t];
    }
    ASSERT_GT(outputEnergy, 0.0);
    const double scale =
        c.method == SuppressionMethod::kTracking ? std::max(outputEnergy, inputEnergy) : outputEnergy;
    EXPECT_LT(std::sqrt(difference / scale), 1e-6)
        << InstructionSetName(path) << ", against the output alone " << std::sqrt(difference / outputEnergy);
    if (first.empty()) {
      first = fast;
    } else {
      EXPECT_TRUE(fast == first) << InstructionSetName(path) << " differs in its bits from the first vector path";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndMethods, FastFramePath,
    ::testing::Values(PathCase{8000, SuppressionMethod::kMedian}, PathCase{44100, SuppressionMethod::kMedian},
                      PathCase{48000, SuppressionMethod::kMedian}, PathCase{96000, SuppressionMethod::kMedian},
                      PathCase{8000, SuppressionMethod::kTracking}, PathCase{44100, SuppressionMethod::kTracking},
                      PathCase{48000, SuppressionMethod::kTracking}, PathCase{96000, SuppressionMethod::kTracking},
                      PathCase{192000, SuppressionMethod::kTracking}),
    [](const auto& test) {
      return std::to_string(static_cast<int>(test.param.rate)) +
             (test.param.method == SuppressionMethod::kMedian ? "_median" : "_tracking");
    });

}  // namespace
}  // namespace quelo::test
