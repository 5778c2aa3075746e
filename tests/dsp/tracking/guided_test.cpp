// The tracking stage following a first-pass guide, through the processor:
// the guide's "no drone" keeps a drone the stage would remove, its
// fundamental and harmonics take the loop and the admission, a step in it
// moves the loop; and a guided frame allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "dsp/analysis/drone_guide.h"
#include "dsp/spectral_processor.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/signals.h"

namespace quelo {
namespace {

constexpr double kRate = 22050;
constexpr double kTwoPi = 6.283185307179586;
constexpr size_t kLength = 6 * 22050;

// A guide every 0.1 s: the fundamental `f0(t)` (0: no drone), every
// harmonic below 4.5 kHz present.
DroneGuide GuideOf(const std::function<double(double)>& f0) {
  const int64_t frames = 60, harmonics = 20;
  std::vector<double> fundamental(frames);
  std::vector<uint8_t> steady(frames, 1), presence(frames * harmonics, 1);
  for (int64_t m = 0; m < frames; ++m) fundamental[m] = f0(0.05 + 0.1 * static_cast<double>(m));
  return DroneGuide(0.05, 0.1, fundamental, steady, presence, harmonics, 4500.0);
}

// A 1/n series following f0(t), with a little noise.
std::vector<float> DroneFollowing(const std::function<double(double)>& f0) {
  std::vector<float> x(kLength);
  std::mt19937 rng(4);
  std::normal_distribution<double> noise(0.0, 1e-3);
  std::vector<double> phase(40, 0.0);
  for (size_t t = 0; t < kLength; ++t) {
    const double f = f0(static_cast<double>(t) / kRate);
    double s = noise(rng);
    for (int n = 1; n <= 40 && n * f < kRate / 2; ++n) {
      phase[n - 1] += kTwoPi * n * f / kRate;
      s += 0.05 / n * std::sin(phase[n - 1]);
    }
    x[t] = static_cast<float>(s);
  }
  return x;
}

struct Rendered {
  std::vector<float> output;
  double f0;
  int64_t admitted;
};

Rendered Process(const std::vector<float>& input, float fundamental, const DroneGuide* guide) {
  SpectralProcessor p;
  p.SetMethod(SuppressionMethod::kTracking);
  p.SetFundamental(fundamental);
  p.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, static_cast<float>(kRate));
  p.SetGuide(guide);
  Rendered run{std::vector<float>(input.size()), 0.0, 0};
  p.Process(static_cast<int64_t>(input.size()), input.data(), run.output.data(), 0.5f);
  run.f0 = p.Tracking().F0();
  run.admitted = p.Tracking().AdmittedCount();
  return run;
}

// The drone's level at 236.5 Hz in the output's last 2 s (it lags the
// input by a frame) re the input's.
double LeftAt(const Rendered& run, const std::vector<float>& input, double f) {
  const auto frame = static_cast<size_t>(kBaseFrameSize / 2);
  const size_t from = kLength - 2 * 22050;
  std::vector<float> late(run.output.begin() + static_cast<std::ptrdiff_t>(frame), run.output.end());
  return test::ToDecibels(test::LevelAt(late, from - frame, 2 * 22050 - frame, f, kRate) /
                          test::LevelAt(input, from - frame, 2 * 22050 - frame, f, kRate));
}

TEST(GuidedTracking, NoDroneInTheGuideKeepsWhatTheStageWouldRemove) {
  const auto steady = [](double) { return 236.5; };
  const std::vector<float> input = DroneFollowing(steady);
  EXPECT_LT(LeftAt(Process(input, 236.5f, nullptr), input, 236.5), -30.0);  // the stage alone removes it
  const DroneGuide none = GuideOf([](double) { return 0.0; });
  const Rendered kept = Process(input, 236.5f, &none);
  EXPECT_NEAR(LeftAt(kept, input, 236.5), 0.0, 0.5);
  EXPECT_EQ(kept.admitted, 0);
}

TEST(GuidedTracking, TheGuidesFundamentalAndHarmonicsTakeTheLoopAndTheAdmission) {
  // The stage is set 1.4 % off; the guide knows better.
  const auto steady = [](double) { return 236.5; };
  const std::vector<float> input = DroneFollowing(steady);
  const DroneGuide guide = GuideOf(steady);
  const Rendered run = Process(input, 240.0f, &guide);
  EXPECT_NEAR(run.f0, 236.5, 0.02);
  EXPECT_GE(run.admitted, 19);
  EXPECT_LT(LeftAt(run, input, 236.5), -30.0);
}

TEST(GuidedTracking, AStepInTheGuideMovesTheLoop) {
  const auto step = [](double t) { return t < 3.0 ? 236.5 : 238.865; };
  const std::vector<float> input = DroneFollowing(step);
  const DroneGuide guide = GuideOf(step);
  const Rendered run = Process(input, 236.5f, &guide);
  EXPECT_NEAR(run.f0, 238.865, 0.02);
  EXPECT_LT(LeftAt(run, input, 2.0 * 238.865), -30.0);
}

TEST(GuidedTracking, AGuidedFrameAllocatesNothing) {
  const auto steady = [](double) { return 236.5; };
  const std::vector<float> input = DroneFollowing(steady);
  const DroneGuide guide = GuideOf(steady);
  SpectralProcessor p;
  p.SetMethod(SuppressionMethod::kTracking);
  p.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, static_cast<float>(kRate));
  std::vector<float> out(input.size());
  const int64_t allocations = test::AllocationsDuring([&] {
    p.SetGuide(&guide);
    p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), 0.5f);
    p.RestartWithWhatWasLearned();
    p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), 0.5f);
  });
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace quelo
