#include "dsp/tracking/hann_lobe.h"

#include <cmath>

#include "cpu/instruction_set.h"
#include "dsp/tracking/detail/tracking_kernels.h"

namespace quelo {

namespace {
constexpr double kPi = 3.141592653589793;
// Below this |sin(pi d / N)| the Dirichlet kernel's magnitude is taken at
// its peak, N.
constexpr double kPeakSine = 1e-12;
}  // namespace

HannLobeTable::HannLobeTable(int64_t frameSize) : n_(static_cast<double>(frameSize)) {
  terms_.n = n_;
  for (int j = -kDirichletHalfSpan; j <= kDirichletHalfSpan; ++j) {
    const int i = j + kDirichletHalfSpan;
    const double angle = kPi * static_cast<double>(j) / n_;
    turn_[i] = {std::cos(angle), std::sin(angle)};
    cos_[i] = std::cos(angle);
    sin_[i] = std::sin(angle);
    terms_.turnRe[i] = turn_[i].real();
    terms_.turnIm[i] = turn_[i].imag();
    terms_.cosine[i] = cos_[i];
    terms_.sine[i] = sin_[i];
  }
}

// D(d) = exp(i pi d (N-1)/N) sin(pi d) / sin(pi d / N) at d = d0 - j'
// equals exp(i pi d0 (N-1)/N) exp(i pi j'/N) sin(pi d0) / sin(pi (d0 - j')/N):
// the signs (-1)^j' of the phase and of sin(pi d) cancel.
HannLobeAngles HannLobeTable::AnglesOf(double d0) const {
  // One sine and cosine of pi d0; those of pi d0 / N (at most pi/16) by
  // their series, exact to double precision; pi d0 (N-1)/N as the
  // difference of the two angles.
  const double x = kPi * d0;
  const double sx = std::sin(x), cx = std::cos(x);
  const double y = x / n_, y2 = y * y;
  const double s0 = y * (1.0 - y2 / 6.0 * (1.0 - y2 / 20.0 * (1.0 - y2 / 42.0 * (1.0 - y2 / 72.0 * (1.0 - y2 / 110.0 * (1.0 - y2 / 156.0))))));
  const double c0 = 1.0 - y2 / 2.0 * (1.0 - y2 / 12.0 * (1.0 - y2 / 30.0 * (1.0 - y2 / 56.0 * (1.0 - y2 / 90.0 * (1.0 - y2 / 132.0)))));
  return {s0, c0, cx * c0 + sx * s0, sx * c0 - cx * s0, sx};
}

void HannLobeTable::Lobe(double d0, std::complex<double>* lobe, InstructionSet path) const {
#if QUELO_X86_PATHS
  if (path == InstructionSet::kAvx2) {
    tracking_detail::HannLobeAvx2(terms_, d0, lobe);
  } else if (path == InstructionSet::kSse2) {
    tracking_detail::HannLobeSse2(terms_, d0, lobe);
  } else {
    ScalarLobe(AnglesOf(d0), lobe);
  }
#else
  (void)path;
  ScalarLobe(AnglesOf(d0), lobe);
#endif
}

void HannLobeTable::ScalarLobe(const HannLobeAngles& a, std::complex<double>* lobe) const {
  const std::complex<double> common{a.commonRe, a.commonIm};
  const double s0 = a.s0, c0 = a.c0, numerator = a.numerator;
  // Plain arrays: a complex array would be cleared first on every call.
  double dr[2 * kDirichletHalfSpan + 1], di[2 * kDirichletHalfSpan + 1];
  for (int j = -kDirichletHalfSpan; j <= kDirichletHalfSpan; ++j) {
    const int i = j + kDirichletHalfSpan;
    const double s = s0 * cos_[i] - c0 * sin_[i];
    // common * turn_[i] written out: the library's product checks for
    // infinities and NaNs, which cannot arise here.
    const double re = common.real() * turn_[i].real() - common.imag() * turn_[i].imag();
    const double im = common.real() * turn_[i].imag() + common.imag() * turn_[i].real();
    if (std::fabs(s) < kPeakSine) {
      // sin(pi d) / sin(pi d / N) is N there; the phase stays.
      dr[i] = re * n_;
      di[i] = im * n_;
    } else {
      const double ratio = numerator / s;
      dr[i] = re * ratio;
      di[i] = im * ratio;
    }
  }
  const double scale = 2.0 / n_;
  for (int j = -kLobeHalfSpan; j <= kLobeHalfSpan; ++j) {
    const int i = j + kDirichletHalfSpan;
    // W(delta) = D(delta)/2 - D(delta + 1)/4 - D(delta - 1)/4, delta = d0 - j.
    const double re = (0.5 * dr[i] - 0.25 * dr[i - 1] - 0.25 * dr[i + 1]) * scale;
    const double im = (0.5 * di[i] - 0.25 * di[i - 1] - 0.25 * di[i + 1]) * scale;
    lobe[j + kLobeHalfSpan] = {re, im};
  }
}

}  // namespace quelo
