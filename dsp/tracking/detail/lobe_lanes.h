// The Hann lobe (dsp/tracking/hann_lobe.h) on vector lanes: the same IEEE
// operations as its scalar path, in the same order, several offsets per
// step, so every lane type gives the scalar path's bits. Include it in a
// unit compiled for the lane type's instruction set.
#pragma once

#include <cmath>
#include <complex>

#include "dsp/tracking/detail/hann_lobe_terms.h"

namespace quelo::tracking_detail {

// Where |sin(pi d / N)| is below this the kernel's magnitude is N (as the
// scalar path).
inline constexpr double kPeakSine = 1e-12;

// HannLobeTable's angles (dsp/tracking/hann_lobe.cpp) with the twelve
// quotients of its two series taken in lanes: the same quotients, the
// same chains, so the same bits.
template <class L>
HannLobeAngles HannLobeAnglesOnLanes(double d0, double n) {
  constexpr double kPi = 3.141592653589793;
  // The sine's divisors 6 ... 156 (lanes 0-5), the cosine's 2 ... 132 (6-11).
  alignas(32) static constexpr double kDivisors[12] = {6.0, 20.0, 42.0, 72.0, 110.0, 156.0,
                                                       2.0, 12.0, 30.0, 56.0, 90.0,  132.0};
  static_assert(12 % L::kBins == 0);
  const double x = kPi * d0;
  const double sx = std::sin(x), cx = std::cos(x);
  const double y = x / n, y2 = y * y;
  alignas(32) double q[12];
  for (int i = 0; i < 12; i += static_cast<int>(L::kBins))
    L::StoreD(q + i, L::Div(L::Splat(y2), L::LoadD(kDivisors + i)));
  const double s0 = y * (1.0 - q[0] * (1.0 - q[1] * (1.0 - q[2] * (1.0 - q[3] * (1.0 - q[4] * (1.0 - q[5]))))));
  const double c0 = 1.0 - q[6] * (1.0 - q[7] * (1.0 - q[8] * (1.0 - q[9] * (1.0 - q[10] * (1.0 - q[11])))));
  return {s0, c0, cx * c0 + sx * s0, sx * c0 - cx * s0, sx};
}

template <class L>
void HannLobeOnLanes(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe) {
  constexpr int kLanes = static_cast<int>(L::kBins);
  static_assert(HannLobeTerms::kPadded % kLanes == 0 && HannLobeTerms::kPadded >= HannLobeTerms::kCount + 3);
  // The kernel at every offset, the padding's lanes included (their zero
  // terms take the peak branch: finite, and never read below).
  alignas(32) double dr[HannLobeTerms::kPadded], di[HannLobeTerms::kPadded];
  const auto s0 = L::Splat(a.s0), c0 = L::Splat(a.c0), cr = L::Splat(a.commonRe), ci = L::Splat(a.commonIm);
  const auto numerator = L::Splat(a.numerator), n = L::Splat(t.n), peak = L::Splat(kPeakSine);
  for (int i = 0; i < HannLobeTerms::kPadded; i += kLanes) {
    const auto s = L::Sub(L::Mul(s0, L::LoadD(t.cosine + i)), L::Mul(c0, L::LoadD(t.sine + i)));
    const auto tr = L::LoadD(t.turnRe + i), ti = L::LoadD(t.turnIm + i);
    const auto re = L::Sub(L::Mul(cr, tr), L::Mul(ci, ti));
    const auto im = L::Add(L::Mul(cr, ti), L::Mul(ci, tr));
    const auto atPeak = L::Less(L::Abs(s), peak);
    const auto ratio = L::Div(numerator, L::Select(atPeak, L::Splat(1.0), s));
    L::StoreD(dr + i, L::Select(atPeak, L::Mul(re, n), L::Mul(re, ratio)));
    L::StoreD(di + i, L::Select(atPeak, L::Mul(im, n), L::Mul(im, ratio)));
  }
  // W(delta) = D(delta)/2 - D(delta + 1)/4 - D(delta - 1)/4 at lobe offsets
  // 1 ... 15 of the kernel's; the last step's extra lanes are dropped.
  alignas(32) double wr[16], wi[16];
  const auto half = L::Splat(0.5), quarter = L::Splat(0.25), scale = L::Splat(2.0 / t.n);
  for (int i = 1; i <= kLobeSpan; i += kLanes) {
    const auto re = L::Mul(L::Sub(L::Sub(L::Mul(half, L::LoadD(dr + i)), L::Mul(quarter, L::LoadD(dr + i - 1))),
                                  L::Mul(quarter, L::LoadD(dr + i + 1))),
                           scale);
    const auto im = L::Mul(L::Sub(L::Sub(L::Mul(half, L::LoadD(di + i)), L::Mul(quarter, L::LoadD(di + i - 1))),
                                  L::Mul(quarter, L::LoadD(di + i + 1))),
                           scale);
    L::StoreD(wr + i - 1, re);
    L::StoreD(wi + i - 1, im);
  }
  for (int j = 0; j < kLobeSpan; ++j) lobe[j] = {wr[j], wi[j]};
}

}  // namespace quelo::tracking_detail
