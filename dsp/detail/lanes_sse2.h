// Two bins at a time in 128-bit registers: doubles in __m128d, their
// single-precision values in the low half of an __m128. Lane-wise IEEE
// operations only, as ScalarLanes (see there for Tag).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quelo::dsp_detail {

// Offers the same set of operations as the other lane types, so that the templates of
// frame_steps.h compile unchanged for 128-bit registers. Float values occupy two of the four
// places, and loads, conversions and stores work on that low pair. Masks must be all ones or all
// zeros over each 64-bit lane, because Select merges bit by bit; SignSet and BitSet therefore
// spread their 32-bit results over both halves of a lane.
template <class Tag>
struct Sse2Lanes {
  static constexpr int64_t kBins = 2;
  using D = __m128d;
  using F = __m128;
  using Mask = __m128d;

  static D Splat(double x) { return _mm_set1_pd(x); }
  static F SplatF(float x) { return _mm_set1_ps(x); }
  static D Ramp(double first) { return _mm_setr_pd(first, first + 1.0); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm_div_pd(a, b); }
  static D Sqrt(D a) { return _mm_sqrt_pd(a); }
  static D Abs(D a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static Mask Less(D a, D b) { return _mm_cmplt_pd(a, b); }
  static Mask Greater(D a, D b) { return _mm_cmpgt_pd(a, b); }
  static Mask Equal(D a, D b) { return _mm_cmpeq_pd(a, b); }
  static Mask SignSet(D a) {
    // SSE2 has no 64-bit integer compare, so the upper word of each double, which holds the sign,
    // is copied over both halves and the shift by 31 fills them with it.
    const __m128i high = _mm_shuffle_epi32(_mm_castpd_si128(a), _MM_SHUFFLE(3, 3, 1, 1));
    return _mm_castsi128_pd(_mm_srai_epi32(high, 31));
  }
  static Mask Xor(Mask a, Mask b) { return _mm_xor_pd(a, b); }
  static D Select(Mask m, D a, D b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static D NegateWhere(Mask m, D a) { return _mm_xor_pd(a, _mm_and_pd(m, _mm_set1_pd(-0.0))); }
  static D OrSign(D magnitude, D sign) { return _mm_or_pd(magnitude, _mm_and_pd(sign, _mm_set1_pd(-0.0))); }
  // The conversion yields -2^31 for NaN and for values outside the int32 range, the result
  // ScalarLanes reproduces by hand; -2.7 becomes -2.0.
  static D Truncate(D a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
  static Mask BitSet(D a, int bit) {
    const __m128i b = _mm_set1_epi32(1 << bit);
    const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(_mm_cvttpd_epi32(a), b), b);
    // Pairing each 32-bit result with itself turns s0 s1 into s0 s0 s1 s1, one full mask per
    // double.
    return _mm_castsi128_pd(_mm_unpacklo_epi32(set, set));
  }

  static F ToFloat(D a) { return _mm_cvtpd_ps(a); }
  static D ToDouble(F a) { return _mm_cvtps_pd(a); }
  static F AddF(F a, F b) { return _mm_add_ps(a, b); }
  static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
  static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F ZeroIfNegative(F a) { return _mm_andnot_ps(_mm_cmplt_ps(a, _mm_setzero_ps()), a); }

  // Two floats at any alignment (the overlap-add starts its second stretch
  // at an odd sample).
  static F LoadF(const float* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // Writes eight bytes only; a full register store would also overwrite the two floats that
  // follow.
  static void StoreF(float* p, F v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v)); }
  static D LoadD(const double* p) { return _mm_loadu_pd(p); }
  static void StoreD(double* p, D v) { _mm_storeu_pd(p, v); }
  static void LoadComplex(const float* p, D& re, D& im) {
    const __m128 v = _mm_loadu_ps(p);                                  // r0 i0 r1 i1
    const __m128 parts = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0)); // r0 r1 i0 i1
    re = _mm_cvtps_pd(parts);
    // The widening conversion reads only the low two floats, so the imaginary pair is moved down
    // first.
    im = _mm_cvtps_pd(_mm_movehl_ps(parts, parts));
  }
  static void StoreComplex(float* p, F re, F im) { _mm_storeu_ps(p, _mm_unpacklo_ps(re, im)); }
};

}  // namespace quelo::dsp_detail
