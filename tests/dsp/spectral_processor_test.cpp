/*
 * Runs whole signals through a SpectralProcessor and checks what a caller can observe: that output
 * does not depend on how the input is cut into calls, that bad samples are contained, and that
 * delay, level, reset and allocation behave. Most tests compare two runs for exact equality, with
 * ProcessInOneCall on a fresh processor as the reference, so no recorded samples are needed. The
 * gain and fundamental tests measure levels instead, over the second half of the signal, where the
 * start-up has passed.
 */
#include "dsp/spectral_processor.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "cpu/denormal_guard.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using test::AllocationsDuring;
using test::Rms;

constexpr float kIntensity = 0.5f;

// The same seed gives the same samples within one build, but the standard distributions differ
// between libraries. Tests therefore compare two runs on this noise and never hold it against
// stored numbers.
std::vector<float> Noise(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> v(length);
  for (float& s : v) s = uniform(rng);
  return v;
}

SpectralProcessor MakeProcessor(float rate) {
  SpectralProcessor p;
  p.InitForRate(rate);
  return p;
}

std::vector<float> ProcessInOneCall(float rate, const std::vector<float>& input) {
  SpectralProcessor p = MakeProcessor(rate);
  std::vector<float> out(input.size());
  p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), kIntensity);
  return out;
}

// Block sizes are used in rotation until the input runs out, and the last block is cut to fit.
// With {3, 1000, 1, 5000, 17, 0}, 6021 samples a round, 30000 samples take four rounds, then 3,
// 1000, 1 and a final 4912. The list must not be empty and needs at least one positive size, or
// the loop would never end. A zero entry makes an empty call in mid-stream.
std::vector<float> ProcessInBlocks(float rate, const std::vector<float>& input,
                                   const std::vector<size_t>& blockSizes) {
  SpectralProcessor p = MakeProcessor(rate);
  std::vector<float> out(input.size());
  size_t pos = 0;
  for (size_t b = 0; pos < input.size(); ++b) {
    const size_t n = std::min(blockSizes[b % blockSizes.size()], input.size() - pos);
    p.Process(static_cast<int64_t>(n), input.data() + pos, out.data() + pos, kIntensity);
    pos += n;
  }
  return out;
}

TEST(SpectralProcessorStreaming, FirstHopOfOutputIsExactlyZero) {
  const std::vector<float> input = Noise(4000, 1);
  const std::vector<float> out = ProcessInOneCall(44100.0f, input);
  // 1365 is the hop at this rate, a 4096-sample frame divided by an overlap of 3 and rounded down.
  for (size_t t = 0; t < 1365; ++t) ASSERT_EQ(out[t], 0.0f) << t;
}

TEST(SpectralProcessorStreaming, BlockSizesDoNotChangeTheOutput) {
  const std::vector<float> input =
      test::Mix(Noise(30000, 2), test::Drone(44100.0, 30000, 0.2f));
  const std::vector<float> reference = ProcessInOneCall(44100.0f, input);
  const std::vector<std::vector<size_t>> splits = {{1}, {7}, {1365}, {4096}, {3, 1000, 1, 5000, 17, 0}};
  for (const auto& split : splits) {
    EXPECT_EQ(ProcessInBlocks(44100.0f, input, split), reference) << "first block " << split[0];
  }
}

TEST(SpectralProcessorStreaming, InPlaceEqualsSeparateBuffers) {
  const std::vector<float> input = Noise(20000, 3);
  SpectralProcessor p = MakeProcessor(48000.0f);
  std::vector<float> buffer = input;
  // Input and output are the same memory, so the expected result has to come from the untouched
  // copy in input.
  p.Process(static_cast<int64_t>(buffer.size()), buffer.data(), buffer.data(), kIntensity);
  EXPECT_EQ(buffer, ProcessInOneCall(48000.0f, input));
}

TEST(SpectralProcessorStreaming, ZeroFramesChangesNothing) {
  SpectralProcessor p = MakeProcessor(44100.0f);
  const std::vector<float> input = Noise(5000, 4);
  std::vector<float> out(input.size());
  p.Process(2000, input.data(), out.data(), kIntensity);
  const int64_t fill = p.InputFill();
  // Held by value, so the check further down compares the queue with a snapshot and not with
  // itself.
  const std::vector<float> queue = p.InputQueue();
  float untouched = 42.0f;
  // The output has room for one float only; a call that wrote even one sample would replace the
  // 42.
  p.Process(0, input.data(), &untouched, kIntensity);
  p.Process(-3, input.data(), &untouched, kIntensity);
  EXPECT_EQ(untouched, 42.0f);
  EXPECT_EQ(p.InputFill(), fill);
  EXPECT_EQ(p.InputQueue(), queue);
  // Picks up at sample 2000 and completes the 5000. Equality with a single call shows that the
  // empty calls disturbed no state, including any the two accessors do not expose.
  p.Process(3000, input.data() + 2000, out.data() + 2000, kIntensity);
  EXPECT_EQ(out, ProcessInOneCall(44100.0f, input));
}

// The delay is the frame size expected at that rate: 4096 samples at 44100 Hz, 8192 at 96000 Hz.
struct GainCase {
  float rate;
  double frequency;  // 0: a constant
  int64_t delay;
};

std::ostream& operator<<(std::ostream& out, const GainCase& c) {
  return out << c.frequency << " Hz at " << c.rate << " Hz";
}

class UnityGain : public ::testing::TestWithParam<GainCase> {};

// What the effect leaves alone comes out delayed by one frame, at unity.
TEST_P(UnityGain, PassesUntouchedMaterialDelayedByOneFrame) {
  const GainCase c = GetParam();
  const size_t length = static_cast<size_t>(c.rate) * 2;
  const std::vector<float> input = c.frequency > 0
      ? test::Tone(c.rate, length, c.frequency, 0.5f)
      : std::vector<float>(length, 0.25f);
  const std::vector<float> out = ProcessInOneCall(c.rate, input);
  const size_t start = length / 2;
  // Shortened by the delay so that out[t + c.delay] stays in range: at 44100 Hz, 44100 + 40004 - 1
  // + 4096 = 88199, the last of 88200 samples.
  const size_t span = length / 2 - static_cast<size_t>(c.delay);
  double maxError = 0.0;
  for (size_t t = start; t < start + span; ++t) {
    maxError = std::max(maxError, std::fabs(double(out[t + c.delay]) - input[t]));
  }
  const double gain = Rms(out, start + c.delay, span) / Rms(input, start, span);
  EXPECT_NEAR(gain, 1.0, 0.005);
  // Sample-wise agreement proves the delay, not just the level.
  EXPECT_LT(maxError, 0.02 * Rms(input, start, span));
}

INSTANTIATE_TEST_SUITE_P(Rates, UnityGain, ::testing::Values(
    GainCase{44100.0f, 1000.0, 4096},
    GainCase{96000.0f, 1000.0, 8192},
    GainCase{44100.0f, 0.0, 4096}),
    [](const auto& testCase) {
      // Test names may hold only letters, digits and underscores and must be unique, so the
      // frequency tells the two 44100 Hz cases apart.
      return std::to_string(static_cast<int>(testCase.param.rate)) + "Hz_" +
             (testCase.param.frequency > 0 ? std::to_string(static_cast<int>(testCase.param.frequency)) + "Hz" : "constant");
    });

TEST(SpectralProcessorStreaming, NonFiniteInputEntersAsSilence) {
  std::vector<float> clean = Noise(40000, 5);
  std::vector<float> poisoned = clean;
  // The same 64 samples are zero in one signal and cycle through NaN and both infinities in the
  // other, so equal outputs mean each kind was taken as 0.
  for (size_t t = 10000; t < 10064; ++t) {
    clean[t] = 0.0f;
    poisoned[t] = (t % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                : (t % 3 == 1) ? std::numeric_limits<float>::infinity()
                               : -std::numeric_limits<float>::infinity();
  }
  const std::vector<float> out = ProcessInOneCall(44100.0f, poisoned);
  for (float s : out) ASSERT_TRUE(std::isfinite(s));
  EXPECT_EQ(out, ProcessInOneCall(44100.0f, clean));
}

TEST(SpectralProcessorStreaming, SamplesNearTheFloatLimitAreClippedAndOutputStaysFinite) {
  std::vector<float> clipped = Noise(40000, 8);
  std::vector<float> huge = clipped;
  // Signs alternate, so the match also requires clipping to keep the sign: the largest float must
  // act as 1048576 and its negative as -1048576.
  for (size_t t = 10000; t < 14096; ++t) {
    huge[t] = (t % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    clipped[t] = (t % 2 ? 1.0f : -1.0f) * 1048576.0f;
  }
  const std::vector<float> out = ProcessInOneCall(44100.0f, huge);
  for (float s : out) ASSERT_TRUE(std::isfinite(s));
  EXPECT_EQ(out, ProcessInOneCall(44100.0f, clipped));
}

// A drone on another fundamental: the median method's bands follow the
// setting, which takes effect from the next frame.
// Denormals in the running sums would cost many times the work of normal
// numbers: Process flushes them on its own, whatever the caller's mode, and
// leaves that mode as it found it.
TEST(SpectralProcessorStreaming, FlushesDenormalsAndRestoresTheCallersMode) {
  const uint64_t callerMode = DenormalGuard::Read();
  // Flushing is switched off first, so zeros in the output can only come from Process setting the
  // mode itself.
  DenormalGuard::Write(callerMode & ~DenormalGuard::kFlushBits);
  const std::vector<float> tiny(3 * 1024, 1e-40f);  // denormal
  const std::vector<float> out = ProcessInOneCall(8000.0f, tiny);
  const uint64_t modeAfter = DenormalGuard::Read();
  // Restored before the skip and the assertions, since either can leave the function early and
  // would pass the altered mode on to later tests.
  DenormalGuard::Write(callerMode);
  if (DenormalGuard::kFlushBits == 0) GTEST_SKIP() << "no flush-to-zero control on this machine";
  for (size_t t = 0; t < out.size(); ++t) ASSERT_EQ(out[t], 0.0f) << t;
  EXPECT_EQ(modeAfter & DenormalGuard::kFlushBits, 0u);
}

TEST(SpectralProcessorSettings, MedianBandsFollowTheFundamental) {
  constexpr float kRate = 22050.0f;
  constexpr double kFundamental = 150.0;
  const size_t length = static_cast<size_t>(kRate) * 2;
  std::vector<float> drone(length, 0.0f);
  // Stops at a sixteenth of the rate, an eighth of the way to nyquist, because bins above that are
  // never replaced. Here the limit is 1378 Hz, which leaves nine harmonics, 150 to 1350 Hz.
  for (int n = 1; n * kFundamental < kRate / 16; ++n) {
    const std::vector<float> h = test::Tone(kRate, length, n * kFundamental, 0.1f / n);
    drone = test::Mix(drone, h);
  }
  // Returns the change in dB of the harmonic that fell least. A result below -20 therefore holds
  // for every harmonic, while one above -1 shows only that at least one was left nearly untouched.
  auto levelLeft = [&](float fundamental) {
    SpectralProcessor p = MakeProcessor(kRate);
    p.SetFundamental(fundamental);
    std::vector<float> out(length);
    p.Process(static_cast<int64_t>(length), drone.data(), out.data(), kIntensity);
    double worst = -300.0;
    for (int n = 1; n * kFundamental < kRate / 16; ++n) {
      const double f = n * kFundamental;
      worst = std::max(worst, test::ToDecibels(test::LevelAt(out, length / 2, length / 2, f, kRate) /
                                               test::LevelAt(drone, length / 2, length / 2, f, kRate)));
    }
    return worst;
  };
  EXPECT_GT(levelLeft(kDefaultFundamental), -1.0);
  EXPECT_LT(levelLeft(150.0f), -20.0);
}

TEST(SpectralProcessorReset, ReturnsToTheJustInitialisedState) {
  const std::vector<float> input = Noise(20000, 6);
  SpectralProcessor p = MakeProcessor(44100.0f);
  std::vector<float> out(input.size());
  // 12345 samples are nine hops of 1365 and 60 more, so Reset has to clear a partly filled hop as
  // well as the overlap of earlier frames.
  p.Process(12345, input.data(), out.data(), kIntensity);
  const float* table = p.Frame().ReferenceTransform().CosTable();
  EXPECT_EQ(AllocationsDuring([&] { p.Reset(); }), 0);
  // An unchanged address shows that Reset kept the transform's table instead of building another.
  EXPECT_EQ(p.Frame().ReferenceTransform().CosTable(), table);
  p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), kIntensity);
  EXPECT_EQ(out, ProcessInOneCall(44100.0f, input));
}

TEST(SpectralProcessorRealTime, ProcessAllocatesNothingAfterInit) {
  const std::vector<float> input = test::Mix(Noise(44100, 7), test::Drone(44100.0, 44100, 0.2f));
  SpectralProcessor p = MakeProcessor(44100.0f);
  std::vector<float> out(input.size());
  // Only the Process calls are counted; the buffers and the processor are set up beforehand.
  // Blocks of 512 are shorter than a hop, so some calls complete a frame and others only queue
  // samples.
  const int64_t allocations = AllocationsDuring([&] {
    for (size_t pos = 0; pos < input.size(); pos += 512) {
      const int64_t n = static_cast<int64_t>(std::min<size_t>(512, input.size() - pos));
      p.Process(n, input.data() + pos, out.data() + pos, kIntensity);
    }
  });
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace quelo::test
