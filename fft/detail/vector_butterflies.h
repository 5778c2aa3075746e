// The butterflies of fft_stages.h on vector registers, and the twiddles
// they take, read from the quarter-wave table several lanes at a time.
// Internal to fft/; V is a register type of simd_sse2.h or simd_avx2.h.
//
// Exactness: a vector lane performs the scalar operation on the scalar
// operands. The one rewriting is in the complex product w*b, whose real part
// w.re*b.re - w.im*b.im is formed as w.re*b.re + b.im*(-w.im): negating a
// factor negates the rounded product, and x + (-y) is x - y in IEEE
// arithmetic, so every bit agrees while one add serves both parts.
#pragma once

#include <cstdint>

#include "fft/detail/fft_stages.h"

namespace quelo::fft_detail {

// A twiddle per complex value of a register: re = (w.re, w.re) and
// im = (-w.im, w.im) for each.
template <class V>
struct VectorTwiddle {
  typename V::Reg re;
  typename V::Reg im;
};

template <class V>
inline VectorTwiddle<V> SpreadTwiddles(const ComplexValue* w) {
  float re[V::kComplex];
  float im[V::kComplex];
  for (int lane = 0; lane < V::kComplex; ++lane) {
    re[lane] = w[lane].re;
    im[lane] = w[lane].im;
  }
  return {V::Spread(re), V::Xor(V::Spread(im), V::SignMask(true, false))};
}

template <class V>
inline VectorTwiddle<V> SplatTwiddle(ComplexValue w) {
  ComplexValue lanes[V::kComplex];
  for (auto& lane : lanes) lane = w;
  return SpreadTwiddles<V>(lanes);
}

// LookUpTwiddle lane by lane, for the rare registers whose lanes straddle
// the quarter.
template <class V, Direction kDirection>
[[gnu::noinline]] VectorTwiddle<V> LookUpStraddlingTwiddle(const float* table, int64_t quarter, int64_t m0,
                                                           int64_t step) {
  ComplexValue lanes[V::kComplex];
  for (int lane = 0; lane < V::kComplex; ++lane) {
    lanes[lane] = LookUpTwiddle<kDirection>(table, quarter, m0 + lane * step);
  }
  return SpreadTwiddles<V>(lanes);
}

// The twiddles of angle indices m0, m0 + step, ... (one per complex value of
// V) by LookUpTwiddle's quadrant rule, read with vector loads where every
// lane falls in one quadrant. kStep 0 takes the step at run time.
template <class V, Direction kDirection, int64_t kStep = 0>
[[gnu::always_inline]] inline VectorTwiddle<V> LookUpVectorTwiddle(const float* table, int64_t quarter, int64_t m0,
                                                                   int64_t step = kStep) {
  const auto spread = [=](const float* x, int64_t sign) {
    if constexpr (kStep == 0) {
      return V::SpreadStrided(x, sign * step);
    } else if (sign > 0) {
      return V::template SpreadStrided<kStep>(x);
    } else {
      return V::template SpreadStrided<-kStep>(x);
    }
  };
  typename V::Reg cosine;
  typename V::Reg sine;
  if (m0 + (V::kComplex - 1) * step <= quarter) {
    cosine = spread(table + m0, 1);
    sine = spread(table + quarter - m0, -1);
  } else if (m0 > quarter) {
    cosine = V::Xor(spread(table + 2 * quarter - m0, -1), V::SignMask(true, true));
    sine = spread(table + m0 - quarter, 1);
  } else {
    return LookUpStraddlingTwiddle<V, kDirection>(table, quarter, m0, step);
  }
  // w = (c, -s) forward, (c, s) inverse; im holds (-w.im, w.im).
  constexpr bool kForward = kDirection == Direction::kForward;
  return {cosine, V::Xor(sine, V::SignMask(!kForward, kForward))};
}

// QuarterTurn of every twiddle: forward (re, im) -> (im, -re), inverse
// (re, im) -> (-im, re), by sign flips of the spread parts.
template <class V, Direction kDirection>
inline VectorTwiddle<V> TurnTwiddle(const VectorTwiddle<V>& w) {
  constexpr bool kForward = kDirection == Direction::kForward;
  return {V::Xor(w.im, V::SignMask(kForward, !kForward)), V::Xor(w.re, V::SignMask(!kForward, kForward))};
}

template <class V>
inline typename V::Reg MultiplyByTwiddle(typename V::Reg b, const VectorTwiddle<V>& w) {
  return V::Add(V::Mul(b, w.re), V::Mul(V::SwapParts(b), w.im));
}

template <class V, Direction kDirection>
inline typename V::Reg QuarterTurn(typename V::Reg a) {
  // Forward (re, im) -> (im, -re); inverse (re, im) -> (-im, re).
  constexpr bool kForward = kDirection == Direction::kForward;
  return V::Xor(V::SwapParts(a), V::SignMask(!kForward, kForward));
}

template <class V>
inline void PlainButterfly(typename V::Reg& a, typename V::Reg& b) {
  const typename V::Reg sum = V::Add(a, b);
  b = V::Sub(a, b);
  a = sum;
}

// a, b <- 2a - t, t with t = a - w*b; two holds 2.0 in every lane (see
// TwoForMultiplying).
template <class V>
inline void TwiddleButterfly(typename V::Reg& a, typename V::Reg& b, const VectorTwiddle<V>& w,
                             typename V::Reg two) {
  const typename V::Reg t = V::Sub(a, MultiplyByTwiddle<V>(b, w));
  a = V::Sub(V::Mul(a, two), t);
  b = t;
}

// 2.0 in every lane, hidden from the compiler so that 2a stays a multiply.
template <class V>
inline typename V::Reg TwoForMultiplying() {
  return V::Opaque(V::Splat(2.0f));
}

}  // namespace quelo::fft_detail
