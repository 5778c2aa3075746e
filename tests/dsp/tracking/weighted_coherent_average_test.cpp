// The crowded-lobe estimate on its own: chance significance with no
// harmonic, a harmonic found under interference that comes and goes, and
// the estimate following the turns of its frame.
#include "dsp/tracking/weighted_coherent_average.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>

#include "tests/support/portable_random.h"

namespace quelo::test {
namespace {

using Complex = std::complex<double>;

// The stage's rates at 44.1 kHz: 31 ms frames, a 4 s average, the
// interference power released over 0.1 s.
constexpr double kFrame = 1365.0 / 44100.0;
const double kRate = 1.0 - std::exp(-kFrame / 4.0);
const double kRelease = 1.0 - std::exp(-kFrame / 0.1);
constexpr double kFloor = 1e-6;

Complex Noise(test::PortableRandom& random, double deviation) {
  return deviation * Complex{random.Gaussian(), random.Gaussian()} / std::sqrt(2.0);
}

// Interference that comes and goes in runs of about ten frames, like
// syllables and the gaps between them: loud (5) or quiet (0.1).
class Interference {
 public:
  explicit Interference(uint32_t seed) : random_(seed) {}
  Complex Next(bool varying) {
    if (random_.Uniform() < 0.1) loud_ = !loud_;
    return Noise(random_, varying ? (loud_ ? 5.0 : 0.1) : 1.0);
  }

 private:
  test::PortableRandom random_;
  bool loud_ = false;
};

// With no harmonic in the lobe the significance is about 1 on average
// under interference of steady power, and lower where the power comes and
// goes (the power held after a loud frame overstates the next quiet
// ones'); either way far from the 8 that admits a crowded harmonic.
TEST(WeightedCoherentAverage, SignificanceIsAboutOneWithNoHarmonic) {
  for (const bool varying : {false, true}) {
    Interference interference(5);
    double sum = 0.0;
    int count = 0, above = 0;
    for (int run = 0; run < 20; ++run) {
      WeightedCoherentAverage average;
      for (int frame = 0; frame < 2000; ++frame) {
        average.Add(interference.Next(varying), kFloor, kRate, kRelease);
        if (frame < 400) continue;  // the average's first 12 s
        const double s = average.Significance();
        sum += s;
        above += s > 8.0 ? 1 : 0;
        ++count;
      }
    }
    const double mean = sum / count;
    EXPECT_GT(mean, varying ? 0.1 : 0.5) << (varying ? "varying" : "steady");
    EXPECT_LT(mean, varying ? 1.0 : 1.5) << (varying ? "varying" : "steady");
    EXPECT_LT(above, count / 1000) << (varying ? "varying" : "steady");
  }
}

// A steady harmonic 14 dB under the loud runs: the quiet frames carry it,
// so within 12 s the estimate lands on it (a plain average of the same
// frames is typically a few tenths off) and is clearly significant.
TEST(WeightedCoherentAverage, FindsAHarmonicUnderInterferenceThatComesAndGoes) {
  const Complex harmonic{0.6, -0.8};
  for (const uint32_t seed : {1u, 2u, 3u}) {
    Interference interference(seed);
    WeightedCoherentAverage average;
    for (int frame = 0; frame < 400; ++frame) average.Add(harmonic + interference.Next(true), kFloor, kRate, kRelease);
    EXPECT_LT(std::abs(average.Estimate() - harmonic), 0.1) << "seed " << seed;
    EXPECT_GT(average.Significance(), 100.0) << "seed " << seed;
  }
}

// A harmonic whose frame turns: turning the sum by the same rotation each
// frame keeps the estimate on it, and it comes out turned.
TEST(WeightedCoherentAverage, FollowsTheTurnsOfItsFrame) {
  test::PortableRandom random(3);
  const Complex step = std::polar(1.0, 0.7);
  Complex harmonic{1.0, 0.0};
  WeightedCoherentAverage average;
  for (int frame = 0; frame < 300; ++frame) {
    average.Turn(step);
    harmonic *= step;
    average.Add(harmonic + Noise(random, 0.2), kFloor, kRate, kRelease);
  }
  EXPECT_LT(std::abs(average.Estimate() - harmonic), 0.05);
  EXPECT_EQ(WeightedCoherentAverage{}.Estimate(), Complex{});
  EXPECT_EQ(WeightedCoherentAverage{}.Significance(), 0.0);
}

}  // namespace
}  // namespace quelo::test
