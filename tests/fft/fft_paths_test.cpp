// Every instruction-set path against the scalar reference, bit for bit, on
// every size each kernel accepts, in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fft/complex_fft.h"
#include "fft/fft_path.h"
#include "fft/real_fft.h"
#include "fft/simd_support.h"

namespace quelo {
namespace {

std::vector<float> RandomSignal(int64_t floats, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> signal(floats);
  for (float& value : signal) value = uniform(random);
  return signal;
}

// Index of the first float whose bits differ, or -1.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
  }
  return -1;
}

std::vector<FftPath> VectorPaths() {
  std::vector<FftPath> paths;
  for (const FftPath path : AvailableFftPaths()) {
    if (path != FftPath::kScalar) paths.push_back(path);
  }
  return paths;
}

// Runs `transform(path, data)` on a copy of `input` for the scalar path and
// for `path` and compares every float.
template <class Transform>
void ExpectSameBits(FftPath path, const std::vector<float>& input, Transform transform, const std::string& what) {
  std::vector<float> reference = input;
  std::vector<float> candidate = input;
  transform(FftPath::kScalar, reference.data());
  transform(path, candidate.data());
  const int64_t at = FirstDifference(reference, candidate);
  EXPECT_EQ(at, -1) << FftPathName(path) << ", " << what << ": first differing float " << at << " ("
                    << candidate[at < 0 ? 0 : at] << " instead of " << reference[at < 0 ? 0 : at] << ")";
}

TEST(FftPaths, ReportsTheScalarPathAndTheFastestAsAvailable) {
  const std::vector<FftPath> paths = AvailableFftPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), FftPath::kScalar);
  EXPECT_TRUE(FftPathIsAvailable(FastestFftPath()));
  EXPECT_EQ(FastestFftPath(), paths.back());
#if QUELO_FFT_X86_PATHS
  EXPECT_TRUE(FftPathIsAvailable(FftPath::kSse2));
#else
  EXPECT_EQ(paths.size(), 1u);
#endif
  for (const FftPath path : paths) std::printf("available: %s\n", FftPathName(path));
}

TEST(FftPaths, ComplexKernelsGiveTheScalarBitsAtEverySize) {
  for (const FftPath path : VectorPaths()) {
    for (int64_t log2Size = 3; log2Size <= 19; ++log2Size) {
      const int32_t n = 1 << log2Size;
      ComplexFft plan;
      plan.SetSize(n);
      const float* table = plan.cosTable.get();
      const std::vector<float> input = RandomSignal(2 * n, static_cast<uint32_t>(log2Size));
      const std::string size = "n " + std::to_string(n);
      ExpectSameBits(path, input, [&](FftPath p, float* data) { ComplexForwardKernelOnPath(p, data, log2Size, 1, table); },
                     "forward, " + size);
      ExpectSameBits(path, input, [&](FftPath p, float* data) { ComplexInverseKernelOnPath(p, data, log2Size, 1, table); },
                     "inverse, " + size);
    }
  }
}

TEST(FftPaths, RealKernelsGiveTheScalarBitsAtEverySize) {
  for (const FftPath path : VectorPaths()) {
    for (int64_t log2Size = 4; log2Size <= 20; ++log2Size) {
      const int32_t n = 1 << log2Size;
      RealFft plan;
      plan.SetSize(n);
      const float* table = plan.cosTable.get();
      const std::vector<float> input = RandomSignal(n, static_cast<uint32_t>(100 + log2Size));
      const std::string size = "n " + std::to_string(n);
      ExpectSameBits(path, input, [&](FftPath p, float* data) { RealForwardKernelOnPath(p, data, log2Size, 1, table); },
                     "forward, " + size);
      ExpectSameBits(path, input, [&](FftPath p, float* data) { RealInverseKernelOnPath(p, data, log2Size, table); },
                     "inverse, " + size);
    }
  }
}

}  // namespace
}  // namespace quelo
