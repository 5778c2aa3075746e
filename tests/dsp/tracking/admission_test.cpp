// A harmonic's admission and gate on scripted sequences of amplitudes: one
// harmonic's state driven frame by frame, its model learning as the
// stage's does (without the loop's turn, the fundamental being exact).
#include "dsp/tracking/admission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>

#include "tests/support/portable_random.h"

namespace quelo::test {

using namespace quelo::tracking;

namespace {

constexpr double kFrameSeconds = 1365.0 / 44100.0;  // 31 ms
constexpr double kLobeEnergy = 1.5;                  // about g2 over a lobe's estimation bins
constexpr int kSecond = 32;                          // frames

class ScriptedHarmonic {
 public:
  explicit ScriptedHarmonic(bool seriesHeld = true, bool combOk = true, bool weighted = true, float intensity = 0.5f)
      : context_{seriesHeld, combOk, false, 0.0, weighted, 1.0 - std::exp(-kFrameSeconds / 4.0)},
        rates_(TrackingRatesFor(intensity, kFrameSeconds)) {
    states_.Allocate(1);
    states_.Reset();
    states_.active[0] = 1;
  }

  // One frame whose least-squares amplitude is `a`, with `interference`
  // more energy in the lobe than a's own (0: a perfectly lobe-shaped frame).
  AdmissionStep Frame(Complex a, double interference = 0.0) {
    const Harmonic h = states_.At(0);
    h.rotation = 1.0;
    h.prediction = h.model;
    h.innovation = a - h.prediction;
    h.lobeEnergy = kLobeEnergy;
    h.lobeSignal = std::norm(a) * kLobeEnergy + interference;
    const AdmissionStep step = AdmitAndGate(states_, 0, context_, rates_);
    h.model = step.snap ? step.shown : h.crowded ? h.slow.Estimate() : h.prediction + rates_.beta * (a - h.prediction);
    return step;
  }
  // Frames until admitted (at most `limit`; limit + 1 if never).
  int FramesUntilAdmitted(const std::function<Complex(int)>& amplitude, int limit) {
    for (int m = 1; m <= limit; ++m) {
      Frame(amplitude(m));
      if (State().admitted) return m;
    }
    return limit + 1;
  }

  Harmonic State() { return states_.At(0); }
  const TrackingRates& Rates() const { return rates_; }

 private:
  HarmonicStates states_;
  AdmissionContext context_;
  TrackingRates rates_;
};

const Complex kDrone{0.6, 0.8};
Complex Steady(int) { return kDrone; }

TEST(Admission, AdmitsASteadyHarmonicAndOpensItsGateInTwoFrames) {
  ScriptedHarmonic s;
  const int admitted = s.FramesUntilAdmitted(Steady, 2 * kSecond);
  EXPECT_GT(admitted, 1);  // one frame is no evidence of coherence
  EXPECT_LE(admitted, kSecond / 2);
  // Its model starts from what it has shown: the drone itself.
  EXPECT_NEAR(std::abs(s.State().model - kDrone), 0.0, 1e-12);
  EXPECT_EQ(s.State().gate, 0.5);
  s.Frame(kDrone);
  EXPECT_EQ(s.State().gate, 1.0);
  EXPECT_FALSE(s.State().crowded);
}

// Coherence alone admits nothing while the series shows no drone or the
// comb at the loop's fundamental forbids it.
TEST(Admission, WaitsForTheSeriesAndTheComb) {
  for (const bool seriesHeld : {false, true}) {
    ScriptedHarmonic s(seriesHeld, !seriesHeld);
    EXPECT_GT(s.FramesUntilAdmitted(Steady, 3 * kSecond), 3 * kSecond);
    EXPECT_EQ(s.State().gate, 0.0);
  }
}

// A partial whose phase is not locked to the harmonic (speech passing
// through the lobe) is never admitted, whatever its level.
TEST(Admission, LeavesAPartialOfWanderingPhase) {
  test::PortableRandom random(4);
  ScriptedHarmonic s;
  auto wandering = [&random](int) { return std::polar(1.0 + random.Uniform(), 6.283185307179586 * random.Uniform()); };
  EXPECT_GT(s.FramesUntilAdmitted(wandering, 10 * kSecond), 10 * kSecond);
}

// Loud interference in runs of about ten frames with quiet gaps of about
// three, and a steady harmonic at 0.1 under it: only the gaps show it.
class CrowdedLobe {
 public:
  explicit CrowdedLobe(uint32_t seed) : random_(seed) {}
  // Feeds one frame; returns the step.
  AdmissionStep Next(ScriptedHarmonic& s) {
    loud_ = random_.Uniform() < (loud_ ? 0.9 : 0.15);
    const Complex noise = (loud_ ? 5.0 : 0.01) * Complex{random_.Gaussian(), random_.Gaussian()};
    return s.Frame(0.1 * kDrone + noise, std::norm(noise) * kLobeEnergy);
  }

 private:
  test::PortableRandom random_;
  bool loud_ = true;
};

// Its own coherence test never passes, the slow estimate finds it, and it
// is admitted as crowded with that estimate for its model; without the
// weighted admission it is left alone.
TEST(Admission, AdmitsACrowdedHarmonicOnItsSlowEstimate) {
  for (const bool weighted : {true, false}) {
    CrowdedLobe lobe(8);
    ScriptedHarmonic s(true, true, weighted);
    int admitted = 0;
    for (int m = 1; m <= 10 * kSecond && admitted == 0; ++m) {
      EXPECT_FALSE(lobe.Next(s).own) << "frame " << m;
      if (s.State().admitted) admitted = m;
    }
    if (weighted) {
      EXPECT_GT(admitted, 0);
      EXPECT_TRUE(s.State().crowded);
      EXPECT_LT(std::abs(s.State().model - 0.1 * kDrone), 0.02);
    } else {
      EXPECT_EQ(admitted, 0);
    }
  }
}

// The drone stops in silence at intensity 0: the model, learning slowly,
// goes on predicting it, so the evidence turns against it; the gate shuts
// in two steps within half a second, and after a second shut the harmonic
// is forgotten, its model kept for a drone that comes back. (At higher
// intensities the model follows the stop fast enough that the evidence
// stays positive and the gate open over a vanishing model; the energy cap
// stops the subtraction there.)
TEST(Admission, ShutsTheGateWhenTheDroneStopsAndForgetsItAfterASecond) {
  ScriptedHarmonic s(true, true, true, 0.0f);
  ASSERT_LE(s.FramesUntilAdmitted(Steady, kSecond), kSecond);
  for (int m = 0; m < kSecond; ++m) s.Frame(kDrone);
  ASSERT_EQ(s.State().gate, 1.0);
  int shut = 0;
  double last = 1.0;
  for (int m = 1; m <= kSecond && shut == 0; ++m) {
    s.Frame({0.0, 0.0});
    const double gate = s.State().gate;
    EXPECT_TRUE(gate == last || gate == last - 0.5) << "frame " << m;
    last = gate;
    if (gate == 0.0) shut = m;
  }
  ASSERT_GT(shut, 0) << "the gate stayed open";
  EXPECT_LE(shut, kSecond / 2);
  int forgotten = 0;
  for (int m = 1; m <= 2 * kSecond && forgotten == 0; ++m) {
    s.Frame({0.0, 0.0});
    if (!s.State().admitted) forgotten = m;
    EXPECT_EQ(s.State().gate, 0.0) << "frame " << m;
  }
  // Forgotten on the first frame its gate has been shut for more than a
  // second (32.3 frames), the frame it shut counting as the first.
  EXPECT_EQ(forgotten, static_cast<int>(std::floor(s.Rates().forgetFrames)));
  EXPECT_NE(s.State().model, Complex{});
  EXPECT_EQ(s.State().coherent, Complex{});
  EXPECT_EQ(s.State().evidence, 0.0);
}

}  // namespace
}  // namespace quelo::test
