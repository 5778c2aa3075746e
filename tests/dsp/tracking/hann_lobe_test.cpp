// The lobe table against the sum it stands for: W(delta) = sum_i w(i)
// exp(i 2 pi delta i / N) over the periodic Hann window, scaled by 2/N.
#include "dsp/tracking/hann_lobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>

namespace quelo::test {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The direct sum, in long double so that it is the more exact side.
std::complex<long double> DirectLobe(double delta, int64_t n) {
  const auto nl = static_cast<long double>(n);
  std::complex<long double> sum{};
  for (int64_t i = 0; i < n; ++i) {
    const long double t = static_cast<long double>(i);
    const long double w = 0.5L - 0.5L * std::cos(2.0L * kPi * t / nl);
    const long double angle = 2.0L * kPi * static_cast<long double>(delta) * t / nl;
    sum += w * std::complex<long double>{std::cos(angle), std::sin(angle)};
  }
  return sum * (2.0L / nl);
}

// Frame sizes from small to large, and offsets across [-1/2, 1/2]: the
// centre, the half-bin edges, and offsets so small that sin(pi d / N)
// falls under the kernel's peak guard, where the lobe's phase must stay.
// (At N = 8 the outer lobe bins wrap onto the kernel's next peak, at 3e-7;
// they lie outside that frame's bins.)
TEST(HannLobeTable, EqualsTheDirectSum) {
  const double offsets[] = {0.0, 1e-15, -3e-13, 1e-9, -1.2e-9, 0.013, -0.25, 0.3333, 0.4999, 0.5, -0.5};
  for (const int64_t n : {16, 64, 512, 4096, 16384}) {
    const HannLobeTable table(n);
    for (const double d0 : offsets) {
      std::complex<double> lobe[kLobeSpan];
      table.Lobe(d0, lobe);
      for (int j = -kLobeHalfSpan; j <= kLobeHalfSpan; ++j) {
        const std::complex<long double> expected = DirectLobe(d0 - j, n);
        const std::complex<double> got = lobe[j + kLobeHalfSpan];
        EXPECT_NEAR(got.real(), static_cast<double>(expected.real()), 1e-12) << "N " << n << ", d0 " << d0 << ", j " << j;
        EXPECT_NEAR(got.imag(), static_cast<double>(expected.imag()), 1e-12) << "N " << n << ", d0 " << d0 << ", j " << j;
      }
    }
  }
}

// The scale the stage relies on: 1 at the centre, -1/2 one bin off, and the
// main lobe (|delta| <= 2) holding nearly all of the window's energy.
TEST(HannLobeTable, IsOneAtItsCentre) {
  const HannLobeTable table(4096);
  std::complex<double> lobe[kLobeSpan];
  table.Lobe(0.0, lobe);
  EXPECT_NEAR(std::abs(lobe[kLobeHalfSpan]), 1.0, 1e-15);
  EXPECT_NEAR(std::abs(lobe[kLobeHalfSpan - 1]), 0.5, 1e-12);
  EXPECT_NEAR(std::abs(lobe[kLobeHalfSpan + 2]), 0.0, 1e-12);
}

}  // namespace
}  // namespace quelo::test
