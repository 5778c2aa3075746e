// The tracking stage's vector paths against its scalar arithmetic: the
// Hann lobe with the same bits on every path; the transient test's lane
// sums with the same bits on every vector path, within rounding of one
// running sum; the search's estimates within rounding of the scalar ones.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/tracking/detail/energy_sums.h"
#include "dsp/tracking/detail/tracking_kernels.h"
#include "dsp/tracking/fundamental_search.h"
#include "dsp/tracking/hann_lobe.h"

namespace quelo::test {
namespace {

// The scalar path sets the reference and the comparison has no tolerance, so a vector path that
// fuses or reorders an operation, and so rounds differently, fails here.
TEST(TrackingPaths, TheLobeHasTheScalarBitsOnEveryPath) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> offset(-0.5, 0.5);
  for (const int64_t n : {int64_t{8}, int64_t{256}, int64_t{4096}, int64_t{16384}}) {
    // One table serves every path at this size, so only the path's arithmetic can differ.
    const HannLobeTable table(n);
    // The centre and the edges take the kernel's peak branch at some bins.
    std::vector<double> offsets = {0.0, 0.5, -0.5, 1e-13, -1e-13};
    // Offsets within half a bin are what rounding a line's position to its nearest bin leaves.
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

// A drone's steady spectrum (every harmonic, or the odd ones) over noise,
// for the search.
std::vector<std::complex<double>> DroneSpectrum(double rate, int64_t frame, double f0, int every, uint32_t seed) {
  constexpr double kTwoPi = 6.283185307179586;
  // The hop has to match the one given to the search's Init, because each line's phase advance is
  // worked out from it: a frame of 4096 gives 2049 bins and a hop of 1365.
  const int64_t bins = frame / 2 + 1, hop = frame / 3;
  const HannLobeTable table(frame);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::complex<double>> c(bins);
  // The two draws may be evaluated in either order, so compilers can differ in the background they
  // build; within a run every path still gets the same spectrum.
  for (auto& v : c) v = std::polar(1e-3 * uniform(rng), kTwoPi * uniform(rng));
  for (int n = 1; n * f0 < 0.45 * rate; n += every) {
    // At 44100 Hz and N 4096, 238.9 Hz falls at bin 22.189: the centre is 22 and the lobe is taken
    // at offset 0.189.
    const double nu = n * f0 * frame / rate, centre = std::nearbyint(nu);
    std::complex<double> lobe[kLobeSpan];
    table.Lobe(nu - centre, lobe);
    // The same line turns 7.39 times per hop, which leaves a phase of 0.39 of a turn.
    const auto advance = std::polar(1.0, kTwoPi * n * f0 * hop / rate);
    for (int j = -kLobeHalfSpan; j <= kLobeHalfSpan; ++j) {
      const auto k = static_cast<int64_t>(centre) + j;
      // Power falls as 1/n^2, and lobes add where they overlap. The bounds leave out bin 0 and
      // keep a lobe near the top inside the vector.
      if (k > 0 && k < bins) c[k] += std::norm(lobe[j + kLobeHalfSpan]) / (n * n) * advance;
    }
  }
  return c;
}

// One search object is switched from path to path, so its range, rule and spectrum stay the same
// and only the arithmetic changes.
TEST(TrackingPaths, TheSearchAgreesOnEveryPath) {
  struct Case {
    double rate;
    int64_t frame;
    double f0;
    int every;
  };
  for (const Case& c : {Case{44100, 4096, 238.9, 1}, Case{44100, 4096, 234.2, 2}, Case{96000, 8192, 237.0, 1},
                        Case{8000, 1024, 240.0, 1}}) {
    const int64_t bins = c.frame / 2 + 1;
    FundamentalSearch search;
    search.Init(bins, c.frame, c.frame / 3, c.rate, 1000.0);
    // The range is 230.59 to 242.41 Hz, which holds the fundamental of each case.
    search.SetRange(236.5 * 0.975, 236.5 * 1.025);
    search.SetRule(kLineSearchRule);
    std::vector<double> scratch(2 * bins);
    for (const uint32_t seed : {1u, 2u, 3u}) {
      const auto spectrum = DroneSpectrum(c.rate, c.frame, c.f0, c.every, seed);
      search.SetFramePath(InstructionSet::kScalar);
      const FundamentalEstimate reference = search.Estimate(spectrum.data(), 236.5, scratch.data());
      const double combAt = search.CombAt(spectrum.data(), 236.9, scratch.data());
      // Without this, paths that all found nothing would agree and the test would pass without
      // comparing a real estimate.
      EXPECT_TRUE(reference.found) << c.rate;
      for (const InstructionSet path : AvailableInstructionSets()) {
        search.SetFramePath(path);
        const FundamentalEstimate e = search.Estimate(spectrum.data(), 236.5, scratch.data());
        ASSERT_EQ(e.found, reference.found) << InstructionSetName(path) << ", " << c.rate;
        EXPECT_NEAR(e.f0, reference.f0, 1e-9 * reference.f0) << InstructionSetName(path) << ", " << c.rate;
        // The tolerance scales with the reference, so a reference of zero demands an exact match
        // and a negative one could not pass.
        for (const auto& [got, want] : {std::pair{e.best, reference.best}, std::pair{e.base, reference.base},
                                        std::pair{e.here, reference.here}}) {
          EXPECT_NEAR(got, want, 1e-9 * want) << InstructionSetName(path) << ", " << c.rate;
        }
        // Unlike the estimates, the comb at a single frequency must equal the scalar path's
        // exactly.
        EXPECT_EQ(search.CombAt(spectrum.data(), 236.9, scratch.data()), combAt) << InstructionSetName(path);
      }
    }
  }
}

#if QUELO_X86_PATHS
// The lobes' products added to the summed prediction and subtraction.
TEST(TrackingPaths, TheAddedProductsHaveTheScalarBits) {
  std::mt19937 rng(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Odd counts leave a tail on AVX2, whose registers hold two complex doubles; count 0 checks that
  // an empty run is accepted.
  for (int64_t count = 0; count <= kLobeSpan; ++count) {
    const std::complex<double> p{normal(rng), normal(rng)};
    std::vector<std::complex<double>> g(count), start(count);
    for (int64_t i = 0; i < count; ++i) {
      g[i] = {normal(rng), normal(rng)};
      start[i] = {normal(rng), normal(rng)};
    }
    std::vector<std::complex<double>> scalar = start;
    for (int64_t i = 0; i < count; ++i) {
      // Written out so that the order of operations is fixed, which std::complex's own product
      // does not promise. For p = 1 + 2i and g = 3 + 4i it adds -5 + 10i.
      scalar[i] += std::complex<double>{p.real() * g[i].real() - p.imag() * g[i].imag(),
                                        p.real() * g[i].imag() + p.imag() * g[i].real()};
    }
    // The products are added in place, so each path needs its own copy of the starting values.
    std::vector<std::complex<double>> sse2 = start;
    tracking_detail::AddProductsSse2(p, g.data(), sse2.data(), count);
    EXPECT_EQ(sse2, scalar) << count;
    if (InstructionSetIsAvailable(InstructionSet::kAvx2)) {
      std::vector<std::complex<double>> avx2 = start;
      tracking_detail::AddProductsAvx2(p, g.data(), avx2.data(), count);
      EXPECT_EQ(avx2, scalar) << count;
    }
  }
}

TEST(TrackingPaths, TheTransientSumsAgreeOnEveryVectorPath) {
  std::mt19937 rng(5);
  std::exponential_distribution<float> level(1.0f);
  std::bernoulli_distribution nearLobe(0.3);
  // Bin counts with every remainder after the full steps of four.
  for (const int64_t bins :
       {int64_t{3}, int64_t{4}, int64_t{5}, int64_t{6}, int64_t{7}, int64_t{1025}, int64_t{2050}}) {
    std::vector<float> steady(bins), transient(bins);
    std::vector<uint8_t> near(bins);
    for (int64_t k = 0; k < bins; ++k) {
      steady[k] = level(rng);
      transient[k] = nearLobe(rng) ? level(rng) : 0.0f;
      near[k] = nearLobe(rng) ? 1 : 0;
    }
    double total = 0.0, far = 0.0, transientFar = 0.0;
    // The first and last bins are left out, so 3 bins sum just one and 7 sum five.
    for (int64_t k = 1; k < bins - 1; ++k) {
      // Widened before adding, so the sum is not first rounded to float.
      const double full = static_cast<double>(steady[k]) + transient[k];
      total += full * full;
      if (!near[k]) {
        far += full * full;
        transientFar += static_cast<double>(transient[k]) * transient[k];
      }
    }
    const auto sse2 = tracking_detail::EnergySumsSse2(steady.data(), transient.data(), near.data(), bins);
    EXPECT_NEAR(sse2.total, total, 1e-13 * total) << bins;
    // Judged against the total, since the far sums can be tiny or zero when most bins are near a
    // lobe.
    EXPECT_NEAR(sse2.far, far, 1e-13 * total) << bins;
    EXPECT_NEAR(sse2.transientFar, transientFar, 1e-13 * total) << bins;
    if (InstructionSetIsAvailable(InstructionSet::kAvx2)) {
      const auto avx2 = tracking_detail::EnergySumsAvx2(steady.data(), transient.data(), near.data(), bins);
      // Floating-point sums depend on their order, so equality here means AVX2 must group and join
      // the bins just as SSE2 does.
      EXPECT_EQ(avx2.total, sse2.total) << bins;
      EXPECT_EQ(avx2.far, sse2.far) << bins;
      EXPECT_EQ(avx2.transientFar, sse2.transientFar) << bins;
    }
  }
}
#endif

}  // namespace
}  // namespace quelo::test
