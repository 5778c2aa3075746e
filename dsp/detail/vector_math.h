// atan2 in double and sine and cosine of single-precision arguments, built
// from the lane operations of a lane type (ScalarLanes, Sse2Lanes,
// Avx2Lanes). Each lane sees the same sequence of IEEE operations whatever
// the lane type, so every path returns the same bits; no fused
// multiply-add. Accuracy (tested over dense sweeps): atan2 within 1 ulp of
// the correctly rounded value, sine and cosine, once rounded to single
// precision, within 1 ulp.
#pragma once

namespace quelo::dsp_detail {

// The math is inlined into the steps, so that the lanes stay in registers.
#define QUELO_LANE_INLINE inline __attribute__((always_inline))

// atan2(y, x) for finite y and x, with the signs of zeros as IEEE atan2
// (atan2(+-0, -0) = +-pi, atan2(+-0, +0) = +-0). The smaller of |y|, |x|
// over the larger gives a in [0, 1]; above 0.66 atan(a) is pi/4 plus
// atan((a - 1) / (a + 1)); a rational function of degree 4/5 in the square
// serves |t| <= 0.66.
template <class L>
QUELO_LANE_INLINE typename L::D Atan2(typename L::D y, typename L::D x) {
  using D = typename L::D;
  const D ay = L::Abs(y);
  const D ax = L::Abs(x);
  const auto steep = L::Greater(ay, ax);
  const D smaller = L::Select(steep, ax, ay);
  const D larger = L::Select(steep, ay, ax);
  const D zero = L::Splat(0.0);
  // Above 0.66, (a - 1) / (a + 1) is taken as (smaller - larger) /
  // (smaller + larger): one division, and an exact numerator.
  const auto reduced = L::Greater(smaller, L::Mul(L::Splat(0.66), larger));
  const D numerator = L::Select(reduced, L::Sub(smaller, larger), smaller);
  const D denominator = L::Select(reduced, L::Add(smaller, larger), larger);
  const D t = L::Select(L::Equal(larger, zero), zero, L::Div(numerator, denominator));
  const D z = L::Mul(t, t);
  D p = L::Splat(-8.750608600031904122785e-1);
  p = L::Add(L::Mul(p, z), L::Splat(-1.615753718733365076637e1));
  p = L::Add(L::Mul(p, z), L::Splat(-7.500855792314704667340e1));
  p = L::Add(L::Mul(p, z), L::Splat(-1.228866684490136173410e2));
  p = L::Add(L::Mul(p, z), L::Splat(-6.485021904942025371773e1));
  D q = L::Add(z, L::Splat(2.485846490142306297962e1));
  q = L::Add(L::Mul(q, z), L::Splat(1.650270098316988542046e2));
  q = L::Add(L::Mul(q, z), L::Splat(4.328810604912902668951e2));
  q = L::Add(L::Mul(q, z), L::Splat(4.853903996359136964868e2));
  q = L::Add(L::Mul(q, z), L::Splat(1.945506571482613964425e2));
  D r = L::Add(L::Mul(t, L::Div(L::Mul(z, p), q)), t);
  // pi/4 in two parts: 0.7853981633974483 + 3.061616997868383e-17.
  r = L::Add(L::Select(reduced, L::Splat(0.7853981633974483), zero),
             L::Add(r, L::Select(reduced, L::Splat(3.061616997868383e-17), zero)));

  // The quadrant: r, pi/2 - r, pi - r or pi/2 + r, each base carried in
  // two parts.
  const auto negative = L::SignSet(x);
  r = L::NegateWhere(L::Xor(steep, negative), r);
  const D baseHigh = L::Select(steep, L::Splat(1.5707963267948966), L::Select(negative, L::Splat(3.141592653589793), zero));
  const D baseLow = L::Select(steep, L::Splat(6.123233995736766e-17), L::Select(negative, L::Splat(1.2246467991473532e-16), zero));
  r = L::Add(baseHigh, L::Add(r, baseLow));
  return L::OrSign(r, y);
}

// Sine and cosine of x, a single-precision value held in double, for
// |x| <= 2^20. x is reduced by the nearest multiple n of pi/2 (pi/2 in a
// 33-bit head, so that n times it is exact, and a tail); the Taylor-like
// polynomials of degree 9 and 10 on [-pi/4, pi/4] in double leave under
// 2e-9 relative error, far below the final rounding to single precision.
template <class L>
QUELO_LANE_INLINE void SinCos(typename L::D x, typename L::D& sine, typename L::D& cosine) {
  using D = typename L::D;
  // Adding and subtracting 1.5 * 2^52 rounds to the nearest integer, ties to even.
  const D shifter = L::Splat(6755399441055744.0);
  const D n = L::Sub(L::Add(L::Mul(x, L::Splat(0.6366197723675814)), shifter), shifter);
  const D r = L::Sub(L::Sub(x, L::Mul(n, L::Splat(1.57079632673412561417e+00))),
                     L::Mul(n, L::Splat(6.07710050650619224932e-11)));
  const D z = L::Mul(r, r);

  D s = L::Splat(2.75573137070700676789e-06);
  s = L::Add(L::Mul(s, z), L::Splat(-1.98412698298579493134e-04));
  s = L::Add(L::Mul(s, z), L::Splat(8.33333333332248946124e-03));
  s = L::Add(L::Mul(s, z), L::Splat(-1.66666666666666324348e-01));
  const D sinR = L::Add(r, L::Mul(L::Mul(r, z), s));

  D c = L::Splat(2.48015872894767294178e-05);
  c = L::Add(L::Mul(c, z), L::Splat(-1.38888888888741095749e-03));
  c = L::Add(L::Mul(c, z), L::Splat(4.16666666666666019037e-02));
  const D cosR = L::Add(L::Sub(L::Splat(1.0), L::Mul(L::Splat(0.5), z)), L::Mul(L::Mul(z, z), c));

  // Quadrant n mod 4: sin x = sin r, cos r, -sin r, -cos r; cos x = cos r,
  // -sin r, -cos r, sin r.
  const auto odd = L::BitSet(n, 0);
  const auto second = L::BitSet(n, 1);
  sine = L::NegateWhere(second, L::Select(odd, cosR, sinR));
  const auto cosineNegative = L::BitSet(L::Add(n, L::Splat(1.0)), 1);
  cosine = L::NegateWhere(cosineNegative, L::Select(odd, sinR, cosR));
}

}  // namespace quelo::dsp_detail
