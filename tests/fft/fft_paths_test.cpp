// Every instruction-set path against the scalar reference, bit for bit, on
// every size each kernel accepts, in both directions.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cpu/instruction_set.h"
#include "fft/complex_fft.h"
#include "fft/detail/complex_kernels.h"
#include "fft/detail/real_kernels.h"
#include "fft/real_fft.h"

namespace quelo::test {
namespace {

// The output of uniform_real_distribution may differ between standard libraries, so these signals
// suit comparisons within one run but not recorded hashes. The length counts floats, so complex
// callers pass 2n.
std::vector<float> RandomSignal(int64_t floats, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> signal(floats);
  for (float& value : signal) value = uniform(random);
  return signal;
}

// Index of the first float whose bits differ, or -1.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // The length comes from `a` alone, so `b` must be at least as long.
  for (size_t i = 0; i < a.size(); ++i) {
    // Comparing bits is stricter than ==: it tells +0 from -0, and it accepts two NaNs with
    // identical bits.
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// Uniform floats in [-1, 1) from a xorshift generator: the same values with
// every compiler and standard library, for the recorded hashes below.
std::vector<float> PortableSignal(int64_t floats, uint64_t seed) {
  // A xorshift generator whose state is zero stays at zero; adding 1 keeps seed 0 from starting
  // there.
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  std::vector<float> signal(floats);
  for (float& value : signal) {
    // These shifts and their order determine every generated value, so changing them invalidates
    // all the recorded hashes.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The top 24 bits give 0 to 2^24 - 1, and subtracting 2^23 centres them on zero. For example,
    // 12582912 becomes 4194304, and dividing by 8388608 gives 0.5. Every such integer fits a
    // float's 24-bit significand and the divisor is a power of two, so no step rounds.
    value = static_cast<float>(static_cast<int64_t>(x >> 40) - (1 << 23)) / static_cast<float>(1 << 23);
  }
  return signal;
}

// FNV-1a over the bits of the floats.
uint64_t HashOfBits(const float* data, int64_t count) {
  uint64_t hash = 1469598103934665603ULL;
  for (int64_t i = 0; i < count; ++i) {
    uint32_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, data + i, sizeof bits);
    // Each step folds in a whole 32-bit float, and the product wraps modulo 2^64. The result
    // depends on order, so swapped outputs are noticed as well as changed ones.
    hash = (hash ^ bits) * 1099511628211ULL;
  }
  return hash;
}

// One row per transform size. The complex hashes cover all 2n floats in both directions; the real
// forward hash covers n floats, and the real inverse hash covers 2n, including the cleared upper
// half.
struct RecordedHashes {
  int64_t log2Size;
  uint64_t forward;
  uint64_t inverse;
};

// Recorded from the scalar transforms before any vector path existed.
constexpr RecordedHashes kComplexHashes[] = {
    { 3, 0xb3a1224672a84b99ULL, 0x34147785ac8b999dULL},
    { 4, 0xb48ef3f25cb3befcULL, 0xd8a9791432330e9cULL},
    { 5, 0xd273cc1f0c11ef0cULL, 0x435eec262ed23439ULL},
    { 6, 0x7dd9134dcd1f0370ULL, 0x105c575822d6e648ULL},
    { 7, 0xbe88546a36d08214ULL, 0x1fcbf0c0104e9e71ULL},
    { 8, 0xaee6676e7f8fddb4ULL, 0x3a567f04081293bdULL},
    { 9, 0xce45fbed29186af3ULL, 0x8d7fb64f948e1b7cULL},
    {10, 0xe323be99460cf741ULL, 0x3e45cc0646921074ULL},
    {11, 0xfc594b5680cd7104ULL, 0xdea3e5d8f424fd7fULL},
    {12, 0x24c4f814e881e9a5ULL, 0x35fb0f0e28970a9dULL},
    {13, 0xe5614789f4c7dd44ULL, 0x7762de370ce012fdULL},
    {14, 0xebdb4972ba7661f5ULL, 0x410091062f358bcdULL},
    {15, 0xa5d2581c9945de34ULL, 0xbfa9560fee6537f8ULL},
    {16, 0x111f5f8ea1e7d9dfULL, 0x777189c02973eaafULL},
    {17, 0x62bc05cdf4edb03bULL, 0xa59eebe6fda06317ULL},
    {18, 0x06f061c0cf234091ULL, 0x89888e1ec834586bULL},
    {19, 0x322cedae08e6b84dULL, 0x1a3a3b2ab205f4e7ULL},
};
// The real sizes run from 2^4 to 2^20, one exponent above the complex range at both ends. Their
// inputs are seeded with 100 + log2Size, so the seed offset is part of what was recorded.
constexpr RecordedHashes kRealHashes[] = {
    { 4, 0x89e2599de0b62997ULL, 0x28937ac2fa540ad4ULL},
    { 5, 0x86d29818a8707e58ULL, 0x9cd1fdf3b1a201c0ULL},
    { 6, 0x5538789ad380d577ULL, 0x17916fe4e72d9e2cULL},
    { 7, 0x52a4e4cf1a377712ULL, 0x9ff46b25b3d19c54ULL},
    { 8, 0x705c5eeb0d4ad719ULL, 0x2f892f89bca4b6e9ULL},
    { 9, 0xc63783416bd84182ULL, 0x1add61687d13b088ULL},
    {10, 0xb9592ab9eb455ac0ULL, 0x21f516dfe4e4ac89ULL},
    {11, 0x3f6f3a268c53981bULL, 0xe8a33e5e5014b4f2ULL},
    {12, 0xb8da1cc39349decdULL, 0x8682e75a5fde99d1ULL},
    {13, 0xcc6470fc05e78eaeULL, 0x38fa3cb66832876bULL},
    {14, 0x608d65c3d2324934ULL, 0xcdf18bd3eda7f55bULL},
    {15, 0xd2f4eecb59b08ce4ULL, 0x811f6214c5f030a6ULL},
    {16, 0xf8f6ee217723f248ULL, 0xa402494638b25d13ULL},
    {17, 0x4fa48dc97236afd3ULL, 0x81433f2ec40deb6dULL},
    {18, 0x181784d77262f3caULL, 0x4203c5114ff9fa3dULL},
    {19, 0x53efbe915cf1ec31ULL, 0xba5df9caaee2e9c7ULL},
    {20, 0x660327b8df6d3dc6ULL, 0x18b85f0563679fdaULL},
};

std::vector<InstructionSet> VectorPaths() {
  std::vector<InstructionSet> paths;
  for (const InstructionSet path : AvailableInstructionSets()) {
    if (path != InstructionSet::kScalar) paths.push_back(path);
  }
  return paths;
}

// Runs `transform(path, data)` on a copy of `input` for the scalar path and
// for `path` and compares every float.
template <class Transform>
void ExpectSameBits(InstructionSet path, const std::vector<float>& input, Transform transform, const std::string& what) {
  std::vector<float> reference = input;
  std::vector<float> candidate = input;
  transform(InstructionSet::kScalar, reference.data());
  transform(path, candidate.data());
  const int64_t at = FirstDifference(reference, candidate);
  EXPECT_EQ(at, -1) << InstructionSetName(path) << ", " << what << ": first differing float " << at << " ("
                    << candidate[at < 0 ? 0 : at] << " instead of " << reference[at < 0 ? 0 : at] << ")";
}

TEST(FftPaths, ComplexKernelsGiveTheScalarBitsAtEverySize) {
  for (const InstructionSet path : VectorPaths()) {
    for (int64_t log2Size = 3; log2Size <= 19; ++log2Size) {
      const int32_t n = 1 << log2Size;
      const ComplexFft plan(n);
      const float* table = plan.CosTable();
      const std::vector<float> input = RandomSignal(2 * n, static_cast<uint32_t>(log2Size));
      const std::string size = "n " + std::to_string(n);
      ExpectSameBits(path, input, [&](InstructionSet p, float* data) { fft_detail::ComplexForwardKernelOnPath(p, data, log2Size, 1, table); },
                     "forward, " + size);
      ExpectSameBits(path, input, [&](InstructionSet p, float* data) { fft_detail::ComplexInverseKernelOnPath(p, data, log2Size, 1, table); },
                     "inverse, " + size);
    }
  }
}

// The one-sided inverse (ComplexFft::Inverse's kernel) never reads the
// upper half, which here holds noise, and gives the bits of clearing it and
// running the scalar inverse; negative zeros in the lower half check that
// the zeros it adds round as the cleared ones do.
TEST(FftPaths, OneSidedInverseGivesTheBitsOfClearingTheUpperHalf) {
  for (const InstructionSet path : AvailableInstructionSets()) {
    for (int64_t log2Size = 3; log2Size <= 19; ++log2Size) {
      const int32_t n = 1 << log2Size;
      const ComplexFft plan(n);
      std::vector<float> input = RandomSignal(2 * n, static_cast<uint32_t>(200 + log2Size));
      for (int64_t i = 0; i < n; i += 7) input[i] = -0.0f;
      std::vector<float> reference = input;
      std::fill(reference.begin() + n, reference.end(), 0.0f);
      fft_detail::ComplexInverseKernelOnPath(InstructionSet::kScalar, reference.data(), log2Size, 1, plan.CosTable());
      std::vector<float> candidate = input;
      fft_detail::ComplexOneSidedInverseKernelOnPath(path, candidate.data(), log2Size, plan.CosTable());
      EXPECT_EQ(FirstDifference(reference, candidate), -1) << InstructionSetName(path) << ", n " << n;
    }
  }
}

TEST(FftPaths, RealKernelsGiveTheScalarBitsAtEverySize) {
  for (const InstructionSet path : VectorPaths()) {
    for (int64_t log2Size = 4; log2Size <= 20; ++log2Size) {
      const int32_t n = 1 << log2Size;
      const RealFft plan(n);
      const float* table = plan.CosTable();
      const std::vector<float> input = RandomSignal(n, static_cast<uint32_t>(100 + log2Size));
      const std::string size = "n " + std::to_string(n);
      ExpectSameBits(path, input, [&](InstructionSet p, float* data) { fft_detail::RealForwardKernelOnPath(p, data, log2Size, 1, table); },
                     "forward, " + size);
      ExpectSameBits(path, input, [&](InstructionSet p, float* data) { fft_detail::RealInverseKernelOnPath(p, data, log2Size, table); },
                     "inverse, " + size);
    }
  }
}

// Guards the reference itself: every path, the scalar one included, still
// gives the outputs recorded from the original scalar code. The real inverse
// is RealFft::Inverse with its final scaling.
TEST(FftPaths, EveryPathGivesTheRecordedOutputs) {
  for (const InstructionSet path : AvailableInstructionSets()) {
    for (const RecordedHashes& recorded : kComplexHashes) {
      const int32_t n = 1 << recorded.log2Size;
      const ComplexFft plan(n);
      const std::vector<float> input = PortableSignal(2 * n, static_cast<uint64_t>(recorded.log2Size));
      std::vector<float> data = input;
      fft_detail::ComplexForwardKernelOnPath(path, data.data(), recorded.log2Size, 1, plan.CosTable());
      EXPECT_EQ(HashOfBits(data.data(), 2 * n), recorded.forward) << InstructionSetName(path) << ", forward, n " << n;
      data = input;
      fft_detail::ComplexInverseKernelOnPath(path, data.data(), recorded.log2Size, 1, plan.CosTable());
      EXPECT_EQ(HashOfBits(data.data(), 2 * n), recorded.inverse) << InstructionSetName(path) << ", inverse, n " << n;
    }
    for (const RecordedHashes& recorded : kRealHashes) {
      const int32_t n = 1 << recorded.log2Size;
      const RealFft plan(n);
      const std::vector<float> input = PortableSignal(2 * n, static_cast<uint64_t>(100 + recorded.log2Size));
      std::vector<float> data = input;
      fft_detail::RealForwardKernelOnPath(path, data.data(), recorded.log2Size, 1, plan.CosTable());
      EXPECT_EQ(HashOfBits(data.data(), n), recorded.forward) << InstructionSetName(path) << ", real forward, n " << n;
      // The spectrum layout with X[n/2] taken from float 1, then
      // RealFft::Inverse's steps on this path: X[n/2] into float 1, the
      // upper half cleared, the kernel, then the scale 2/n.
      data = input;
      data[n] = data[1];
      data[1] = data[n];
      std::fill(data.begin() + n, data.end(), 0.0f);
      fft_detail::RealInverseKernelOnPath(path, data.data(), recorded.log2Size, plan.CosTable());
      const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
      for (int32_t i = 0; i < n; ++i) data[i] *= scale;
      EXPECT_EQ(HashOfBits(data.data(), 2 * n), recorded.inverse) << InstructionSetName(path) << ", real inverse, n " << n;
    }
  }
}

}  // namespace
}  // namespace quelo::test
