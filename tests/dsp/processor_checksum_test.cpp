// The processor's reference frame path on a long signal, reduced to one
// FNV-1a hash of its output bits. The hash was recorded from the scalar
// transforms; every faster transform path must reproduce each output sample
// exactly, so any change of rounding in the transforms or the reference
// steps shows here. (The fast frame path is held to the reference by
// tolerance, in tests/dsp/fast_frame_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/spectral_processor.h"
#include "tests/support/signals.h"

namespace quelo {
namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;
constexpr uint64_t kRecordedHash = 0x336fd87dd180f34eULL;

// Three seconds of drone, a 1 kHz tone and white noise at each rate and
// intensity, hashed in that order.
TEST(ProcessorChecksum, MatchesOutputRecordedFromScalarTransforms) {
  uint64_t hash = kFnvOffset;
  for (const float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f}) {
    for (const float intensity : {0.0f, 0.5f, 1.0f, 3.0f}) {
      const size_t length = static_cast<size_t>(rate) * 3;
      std::vector<float> input = test::Mix(test::Drone(rate, length, 0.2f), test::Tone(rate, length, 1000, 0.1f));
      std::mt19937 random(3);
      std::normal_distribution<float> noise(0.0f, 0.05f);
      for (float& sample : input) sample += noise(random);

      SpectralProcessor processor;
      processor.SetFramePath(FftPath::kScalar);
      processor.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, rate);
      std::vector<float> output(length);
      processor.Process(static_cast<int64_t>(length), input.data(), output.data(), intensity);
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
}  // namespace quelo
