/*
 * Checks the complex transform at three levels: the plan object, the kernels it runs, and the
 * builder of its cosine table. Data is interleaved, so n points take 2n floats, and transforms
 * work in place, which is why tests keep a copy of the input. Expected values come from a
 * double-precision DFT, from closed forms, or from a second run that has to agree exactly. The
 * full inverse is tested by calling the kernel with the plan's exponent and table, because the
 * plan's Inverse zeroes the upper half of its input first.
 */
#include "fft/complex_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "fft/detail/complex_kernels.h"
#include "fft/detail/cos_table.h"
#include "tests/fft/reference_dft.h"
#include "tests/fft/unserved_calls.h"

namespace quelo::test {
namespace {


// Relative to the largest value: one single-precision transform agrees with
// the exact DFT to a few 1e-7; a round trip compounds two of them.
constexpr double kTolerance = 4e-7;
constexpr double kRoundTripTolerance = 1e-6;

// The parameter is the base-2 exponent of the size, not the size itself. It also goes into the
// random seeds, so each size gets its own input.
class ComplexFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(ComplexFftSizes, ForwardMatchesDirectDft) {
  const int32_t n = 1 << GetParam();
  const std::vector<float> input = RandomFloats(2 * n, GetParam());
  std::vector<float> data = input;
  const ComplexFft fft(n);
  fft.Forward(data.data());
  // Sign -1 without any division afterwards: Forward is expected to be unscaled.
  const Spectrum expected = DirectDft(FromInterleaved(input.data(), n), -1, n);
  EXPECT_LT(RelativeError(FromInterleaved(data.data(), n), expected, n), kTolerance);
}

TEST_P(ComplexFftSizes, InverseKernelMatchesDirectDft) {
  const int32_t n = 1 << GetParam();
  const ComplexFft fft(n);
  const std::vector<float> spectrum = RandomFloats(2 * n, 100 + GetParam());
  std::vector<float> data = spectrum;
  // The 1 is the number of arrays to transform. Going through fft.Inverse here would lose bins n/2
  // and up before the transform.
  fft_detail::ComplexInverseKernel(data.data(), fft.Log2Size(), 1, fft.CosTable());
  Spectrum expected = DirectDft(FromInterleaved(spectrum.data(), n), +1, n);
  // DirectDft does not scale, while the inverse kernel includes the factor 1/n. For n = 8, a lone
  // 1 in bin 0 must come back as 0.125 in every point.
  for (auto& value : expected) value /= n;
  EXPECT_LT(RelativeError(FromInterleaved(data.data(), n), expected, n), kTolerance);
}

TEST_P(ComplexFftSizes, KernelRoundTripReturnsInput) {
  const int32_t n = 1 << GetParam();
  const ComplexFft fft(n);
  const std::vector<float> input = RandomFloats(2 * n, 200 + GetParam());
  std::vector<float> data = input;
  fft_detail::ComplexForwardKernel(data.data(), fft.Log2Size(), 1, fft.CosTable());
  // No scaling is needed between or after the two calls, since the inverse kernel already divides
  // by n.
  fft_detail::ComplexInverseKernel(data.data(), fft.Log2Size(), 1, fft.CosTable());
  EXPECT_LT(RelativeError(FromInterleaved(data.data(), n), FromInterleaved(input.data(), n), n),
            kRoundTripTolerance);
}

// 8: first layer and radix-4 stage only; 16: one radix-8 stage; 32: the
// radix-2 layer and one radix-8 stage; up to 8192.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, ComplexFftSizes, ::testing::Range(3, 14));

// Impulses at 0 and 1 up to the largest size, whose permutation uses all
// eight bits of the reversal table.
TEST(ComplexFft, ImpulsesGiveUnitBinsAndRotations) {
  for (const int32_t n : {8, 16, 32, 524288}) {
    for (const int position : {0, 1}) {
      std::vector<float> data(2 * n, 0.0f);
      data[2 * position] = 1.0f;
      const ComplexFft fft(n);
      fft.Forward(data.data());
      double worst = 0.0;
      for (int32_t k = 0; k < n; ++k) {
        // Position 0 gives angle 0, so every bin is 1 + 0i. Position 1 with n = 8 gives -pi/4 at k
        // = 1, so about (0.7071, -0.7071), and (0, -1) at k = 2.
        const double angle = -2.0 * std::numbers::pi * position * k / n;
        worst = std::max({worst, std::abs(data[2 * k] - std::cos(angle)),
                          std::abs(data[2 * k + 1] - std::sin(angle))});
      }
      // Every expected bin has magnitude 1, so the absolute error is also the relative one.
      EXPECT_LT(worst, 1e-6) << "n " << n << ", impulse at " << position;
    }
  }
}

TEST(ComplexFft, KernelRoundTripAtLargestSize) {
  const int32_t n = 524288;
  const ComplexFft fft(n);
  // The kernel calls below depend on the plan's table, so the test stops here if there is none.
  ASSERT_TRUE(fft.IsPlanned());
  const std::vector<float> input = RandomFloats(2 * n, 7);
  std::vector<float> data = input;
  fft_detail::ComplexForwardKernel(data.data(), fft.Log2Size(), 1, fft.CosTable());
  fft_detail::ComplexInverseKernel(data.data(), fft.Log2Size(), 1, fft.CosTable());
  EXPECT_LT(RelativeError(FromInterleaved(data.data(), n), FromInterleaved(input.data(), n), n),
            kRoundTripTolerance);
}

// The processor reads the real part after Forward then Inverse: half the
// signal, DC at full weight, the Nyquist term left out.
TEST(ComplexFft, InverseOfRealSpectrumGivesHalfSignalWithFullDc) {
  for (const int log2Size : {3, 4, 5, 12}) {
    const int32_t n = 1 << log2Size;
    std::vector<float> data(2 * n, 0.0f);
    const std::vector<float> samples = RandomFloats(n, 300 + log2Size);
    Spectrum signal(n);
    for (int32_t j = 0; j < n; ++j) {
      data[2 * j] = samples[j];
      signal[j] = samples[j];
    }
    const Spectrum spectrum = DirectDft(signal, -1, n);
    const ComplexFft fft(n);
    fft.Forward(data.data());
    fft.Inverse(data.data());
    double worst = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      // This is e^(i*pi*j), the factor with which bin n/2 enters sample j.
      const double sign = (j % 2 == 0) ? 1.0 : -1.0;
      // Inverse keeps bins 0 ... n/2-1. The bins from 1 up have lost their conjugate partners, so
      // their real part is halved, while bin 0 has no partner and stays whole; hence x/2 plus half
      // the DC share minus half the Nyquist share. With n = 8 and all samples 1, X[0] = 8 gives
      // 0.5 + 8/16 = 1. With alternating samples, X[4] = 8 gives 0.5 - 8/16 = 0 at j = 0.
      const double expected =
          samples[j] / 2.0 + (spectrum[0].real() - sign * spectrum[n / 2].real()) / (2.0 * n);
      worst = std::max(worst, std::abs(data[2 * j] - expected));
    }
    EXPECT_LT(worst, kTolerance) << "n " << n;
  }
}

TEST(ComplexFft, InverseClearsUpperHalfBeforeTransforming) {
  const int32_t n = 64;
  const ComplexFft fft(n);
  std::vector<float> data = RandomFloats(2 * n, 11);
  std::vector<float> expected = data;
  // Floats n ... 2n-1 are bins n/2 ... n-1, here bins 32 to 63, so the Nyquist bin is cleared too.
  std::fill(expected.begin() + n, expected.end(), 0.0f);
  fft_detail::ComplexInverseKernel(expected.data(), fft.Log2Size(), 1, fft.CosTable());
  fft.Inverse(data.data());
  // Exact equality, not a tolerance: Inverse has to match clearing followed by the full kernel
  // value for value. A 0.0 and a -0.0 still compare equal.
  EXPECT_EQ(data, expected);
}

// The plan is made once: transforms keep its table, a move hands the table
// over and leaves an empty plan behind.
TEST(ComplexFft, KeepsItsSizeAndTableForLife) {
  const ComplexFft empty;
  EXPECT_FALSE(empty.IsPlanned());
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.CosTable(), nullptr);

  ComplexFft fft(32);
  ASSERT_TRUE(fft.IsPlanned());
  EXPECT_EQ(fft.Size(), 32);
  EXPECT_EQ(fft.Log2Size(), 5);
  // Kept as a pointer, so the later checks compare the identity of the table and not its contents.
  const float* table = fft.CosTable();
  std::vector<float> data = RandomFloats(64, 23);
  fft.Forward(data.data());
  fft.Inverse(data.data());
  EXPECT_EQ(fft.CosTable(), table);

  ComplexFft moved = std::move(fft);
  // The same address shows that the table changed owner instead of being copied or rebuilt.
  EXPECT_EQ(moved.CosTable(), table);
  EXPECT_EQ(moved.Size(), 32);
  EXPECT_FALSE(fft.IsPlanned());  // NOLINT(bugprone-use-after-move): a moved-from plan is empty
  EXPECT_EQ(fft.Size(), 0);
  // Assigning to the emptied plan must make it usable again with the same table.
  fft = std::move(moved);
  EXPECT_EQ(fft.CosTable(), table);
}

// A plan holds n/4 + 1 floats of table, none for a size it does not accept.
TEST(ComplexFft, TableFloatsFollowTheAcceptedSizes) {
  // The first entry spells out the pair type because the list's element type is deduced from it;
  // the bare braces after it could not supply one.
  for (const auto& [n, floats] : {std::pair<int64_t, int64_t>{8, 3}, {4096, 1025}, {524288, 131073},
                                  {4, 0}, {3000, 0}, {1048576, 0}, {0, 0}, {-8, 0}}) {
    EXPECT_EQ(ComplexFft::TableFloats(n), floats) << "n " << n;
  }
}

TEST(ComplexFft, KernelCountTransformsAdjacentArraysIndependently) {
  const int log2Size = 5;
  const int32_t n = 1 << log2Size;
  const ComplexFft fft(n);
  const float* table = fft.CosTable();
  const std::vector<float> input = RandomFloats(4 * n, 13);

  std::vector<float> both = input;
  // With a count of 2 the second array starts right after the first, 2n = 64 floats in, which is
  // the offset the separate calls use.
  fft_detail::ComplexForwardKernel(both.data(), log2Size, 2, table);
  std::vector<float> separate = input;
  fft_detail::ComplexForwardKernel(separate.data(), log2Size, 1, table);
  fft_detail::ComplexForwardKernel(separate.data() + 2 * n, log2Size, 1, table);
  EXPECT_EQ(both, separate);

  // Both buffers hold the forward results, so this comparison only means something if the one
  // above passed.
  fft_detail::ComplexInverseKernel(both.data(), log2Size, 2, table);
  fft_detail::ComplexInverseKernel(separate.data(), log2Size, 1, table);
  fft_detail::ComplexInverseKernel(separate.data() + 2 * n, log2Size, 1, table);
  EXPECT_EQ(both, separate);

  // A count of zero or less must be a no-op, not an error or a wrapped loop.
  for (const int64_t count : {0, -1}) {
    std::vector<float> data = input;
    fft_detail::ComplexForwardKernel(data.data(), log2Size, count, table);
    fft_detail::ComplexInverseKernel(data.data(), log2Size, count, table);
    EXPECT_EQ(data, input) << "count " << count;
  }
}

// Status 0 means accepted and 1 rejected. The exponent is written in both cases, as the smallest
// one whose power of two reaches n: 3000 gives 12 (4096), 12 gives 4, and zero or negative sizes
// give 0.
TEST(ComplexFft, TableBuildAcceptsPowersOfTwoFrom8To524288) {
  struct Case {
    int64_t n;
    int64_t status;
    int64_t log2Size;
  };
  const Case cases[] = {{8, 0, 3},       {16, 0, 4},     {524288, 0, 19}, {4, 1, 2},
                        {3000, 1, 12},   {12, 1, 4},     {1048576, 1, 20}, {0, 1, 0},
                        {-8, 1, 0}};
  for (const Case& c : cases) {
    int64_t log2Size = -1;
    // Large enough for n/4 + 1 entries even at the rejected size 1048576. No cosine equals -5, so
    // an entry that still holds it was not written.
    std::vector<float> table(1048576 / 4 + 1, -5.0f);
    EXPECT_EQ(fft_detail::BuildComplexCosTable(log2Size, c.n, table.data()), c.status) << "n " << c.n;
    EXPECT_EQ(log2Size, c.log2Size) << "n " << c.n;
    if (c.status == 0) {
      EXPECT_EQ(table[0], 1.0f);
      // Entry i is cos(2*pi*i/n), so n/8 is the cosine of 45 degrees and n/4 that of 90. For n = 8
      // the three entries are 1, about 0.7071 and 0.
      EXPECT_NEAR(table[c.n / 8], std::sqrt(0.5), 1e-7);
      EXPECT_NEAR(table[c.n / 4], 0.0f, 1e-7);
    } else {
      EXPECT_EQ(table[0], -5.0f) << "n " << c.n;
    }
  }
}

// Plans that cannot serve (empty, or made for a size outside the range):
// data and the memory around it stay as they were.
TEST(ComplexFft, UnservedCallsLeaveDataUnchanged) {
  // The 17 after the list seeds the random contents. For size 3000 the helper fills 2 * 3000 + 64
  // = 6064 floats and passes the address 32 floats in, so a write just outside the range shows up
  // as well.
  ExpectUnservedCallsLeaveDataUnchanged<ComplexFft>({
      {"forward on empty plan", 0, PlanCall::kForward},
      {"inverse on empty plan", 0, PlanCall::kInverse},
      {"forward rejected 3000", 3000, PlanCall::kForward},
      {"inverse rejected 3000", 3000, PlanCall::kInverse},
      {"forward rejected 4", 4, PlanCall::kForward},
      {"forward rejected 2^20", 1048576, PlanCall::kForward},
      {"inverse negative size", -16, PlanCall::kInverse},
  }, 17);
}

}  // namespace
}  // namespace quelo::test
