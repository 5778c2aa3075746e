// The processor's reference frame path on a long signal, reduced to one
// FNV-1a hash of its output bits: every faster transform path must
// reproduce each output sample exactly, so any change of rounding in the
// transforms or the reference steps shows here. (The fast frame path is
// held to the reference by tolerance, in tests/dsp/fast_frame_test.cpp.)
//
// The input is built from PortableRandom and libm's sin alone, never from a
// standard-library distribution, so the hash holds with any standard
// library (the processor itself still calls libm).
//
// Re-recording, only when an output change is intended and understood:
// 1. On the commit before the change, check that this test passes.
// 2. Make the change; the test fails and prints the new hash.
// 3. Check the change by other means (the processor's behaviour tests, a
//    listen), then replace kRecordedHash with the printed value in the same
//    commit as the change, and say in its message why the bits moved.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/spectral_processor.h"
#include "tests/support/portable_random.h"

namespace quelo::test {
namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
constexpr uint64_t kRecordedHash = 0x0d7862c40ab47e8eULL;

constexpr double kTwoPi = 6.283185307179586;

// Three seconds of the drone (every harmonic, amplitude 0.2/n, random
// phases), a 1 kHz tone at 0.1 and near-normal noise of deviation 0.05.
std::vector<float> ChecksumInput(double rate) {
  const size_t length = static_cast<size_t>(rate) * 3;
  test::PortableRandom random(3);
  std::vector<double> signal(length, 0.0);
  for (int n = 1; n * static_cast<double>(kDefaultFundamental) < rate / 2; ++n) {
    const double step = kTwoPi * n * static_cast<double>(kDefaultFundamental) / rate;
    const double phase = kTwoPi * random.Uniform();
    for (size_t t = 0; t < length; ++t) signal[t] += 0.2 / n * std::sin(step * static_cast<double>(t) + phase);
  }
  std::vector<float> input(length);
  for (size_t t = 0; t < length; ++t) {
    const double tone = 0.1 * std::sin(kTwoPi * 1000.0 * static_cast<double>(t) / rate);
    input[t] = static_cast<float>(signal[t] + tone + 0.05 * random.Gaussian());
  }
  return input;
}

// At each rate and intensity, hashed in that order.
TEST(ProcessorChecksum, MatchesOutputRecordedFromScalarTransforms) {
  uint64_t hash = kFnvOffset;
  for (const float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f}) {
    const std::vector<float> input = ChecksumInput(rate);
    std::vector<float> output(input.size());
    for (const float intensity : {0.0f, 0.5f, 1.0f, 3.0f}) {
      SpectralProcessor processor;
      processor.SetFramePath(InstructionSet::kScalar);
      processor.InitForRate(rate);
      processor.Process(static_cast<int64_t>(input.size()), input.data(), output.data(), intensity);
      for (const float sample : output) {
        uint32_t bits;
        std::memcpy(&bits, &sample, sizeof bits);
        hash = (hash ^ bits) * kFnvPrime;
      }
    }
  }
  EXPECT_EQ(hash, kRecordedHash) << std::hex << "hash 0x" << hash;
}

}  // namespace
}  // namespace quelo::test
