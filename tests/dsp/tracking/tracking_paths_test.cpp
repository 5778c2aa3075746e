// The tracking stage's vector paths against its scalar arithmetic: the
// Hann lobe with the same bits on every path, and the transient test's
// lane sums with the same bits on every vector path, within rounding of
// one running sum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/tracking/detail/energy_sums.h"
#include "dsp/tracking/hann_lobe.h"
#include "cpu/instruction_set.h"

namespace quelo {
namespace {

TEST(TrackingPaths, TheLobeHasTheScalarBitsOnEveryPath) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> offset(-0.5, 0.5);
  for (const int64_t n : {int64_t{8}, int64_t{256}, int64_t{4096}, int64_t{16384}}) {
    const HannLobeTable table(n);
    // The centre and the edges take the kernel's peak branch at some bins.
    std::vector<double> offsets = {0.0, 0.5, -0.5, 1e-13, -1e-13};
    for (int i = 0; i < 200; ++i) offsets.push_back(offset(rng));
    for (const double d0 : offsets) {
      std::complex<double> scalar[kLobeSpan], vector[kLobeSpan];
      table.Lobe(d0, scalar, InstructionSet::kScalar);
      for (const InstructionSet path : AvailableInstructionSets()) {
        table.Lobe(d0, vector, path);
        for (int j = 0; j < kLobeSpan; ++j) {
          ASSERT_EQ(vector[j], scalar[j]) << InstructionSetName(path) << ", N " << n << ", d0 " << d0 << ", bin " << j;
        }
      }
    }
  }
}

#if QUELO_X86_PATHS
TEST(TrackingPaths, TheTransientSumsAgreeOnEveryVectorPath) {
  std::mt19937 rng(5);
  std::exponential_distribution<float> level(1.0f);
  std::bernoulli_distribution nearLobe(0.3);
  // Bin counts with every remainder after the full steps of four.
  for (const int64_t bins : {int64_t{3}, int64_t{4}, int64_t{5}, int64_t{6}, int64_t{7}, int64_t{1025}, int64_t{2050}}) {
    std::vector<float> steady(bins), transient(bins);
    std::vector<uint8_t> near(bins);
    for (int64_t k = 0; k < bins; ++k) {
      steady[k] = level(rng);
      transient[k] = nearLobe(rng) ? level(rng) : 0.0f;
      near[k] = nearLobe(rng) ? 1 : 0;
    }
    double total = 0.0, far = 0.0, transientFar = 0.0;
    for (int64_t k = 1; k < bins - 1; ++k) {
      const double full = static_cast<double>(steady[k]) + transient[k];
      total += full * full;
      if (!near[k]) {
        far += full * full;
        transientFar += static_cast<double>(transient[k]) * transient[k];
      }
    }
    const auto sse2 = tracking_detail::EnergySumsSse2(steady.data(), transient.data(), near.data(), bins);
    EXPECT_NEAR(sse2.total, total, 1e-13 * total) << bins;
    EXPECT_NEAR(sse2.far, far, 1e-13 * total) << bins;
    EXPECT_NEAR(sse2.transientFar, transientFar, 1e-13 * total) << bins;
    if (InstructionSetIsAvailable(InstructionSet::kAvx2)) {
      const auto avx2 = tracking_detail::EnergySumsAvx2(steady.data(), transient.data(), near.data(), bins);
      EXPECT_EQ(avx2.total, sse2.total) << bins;
      EXPECT_EQ(avx2.far, sse2.far) << bins;
      EXPECT_EQ(avx2.transientFar, sse2.transientFar) << bins;
    }
  }
}
#endif

}  // namespace
}  // namespace quelo
