// Four bins at a time: doubles in __m256d, their single-precision values in
// an __m128. Include it where AVX2 is enabled; fused multiply-add stays off.
// Lane-wise IEEE operations only, as ScalarLanes (see there for Tag).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace quelo::dsp_detail {

// Supplies the register operations from which the step templates of frame_steps.h are built. Data
// enters through LoadF, LoadD or LoadComplex, is widened to double for the arithmetic, and is
// narrowed by ToFloat before a float store. Comparisons give masks that are all ones or all zeros
// across a 64-bit lane, which Select and NegateWhere consume. Results have to match ScalarLanes in
// edge cases too, because ForBins finishes the same range on that type.
template <class Tag>
struct Avx2Lanes {
  static constexpr int64_t kBins = 4;
  using D = __m256d;
  using F = __m128;
  using Mask = __m256d;

  static D Splat(double x) { return _mm256_set1_pd(x); }
  static F SplatF(float x) { return _mm_set1_ps(x); }
  static D Ramp(double first) { return _mm256_setr_pd(first, first + 1.0, first + 2.0, first + 3.0); }
  static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // The ordered predicate makes a comparison with NaN false, as the scalar operator does.
  static Mask Less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static Mask Greater(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static Mask Equal(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  // As a signed 64-bit integer a double is below zero exactly when its sign bit is set, so -0.0
  // counts here although Less(-0.0, 0.0) is false.
  static Mask SignSet(D a) {
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_castpd_si256(a)));
  }
  static Mask Xor(Mask a, Mask b) { return _mm256_xor_pd(a, b); }
  // The blend takes its second operand where the mask is set, hence b before a.
  static D Select(Mask m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
  static D NegateWhere(Mask m, D a) { return _mm256_xor_pd(a, _mm256_and_pd(m, _mm256_set1_pd(-0.0))); }
  // The magnitude must come with its sign bit clear, since OR can set that bit but not clear it.
  static D OrSign(D magnitude, D sign) {
    return _mm256_or_pd(magnitude, _mm256_and_pd(sign, _mm256_set1_pd(-0.0)));
  }
  static D Truncate(D a) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(a)); }
  static Mask BitSet(D a, int bit) {
    const __m128i b = _mm_set1_epi32(1 << bit);
    const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(_mm256_cvttpd_epi32(a), b), b);
    // Sign extension widens each 32-bit result to a full double lane; for a = -3.0 (binary
    // ...11101) bit 0 gives all ones and bit 1 gives zero.
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(set));
  }

  static F ToFloat(D a) { return _mm256_cvtpd_ps(a); }
  static D ToDouble(F a) { return _mm256_cvtps_pd(a); }
  static F AddF(F a, F b) { return _mm_add_ps(a, b); }
  static F SubF(F a, F b) { return _mm_sub_ps(a, b); }
  static F MulF(F a, F b) { return _mm_mul_ps(a, b); }
  // NaN and -0.0 do not compare below zero, so both pass through unchanged.
  static F ZeroIfNegative(F a) { return _mm_andnot_ps(_mm_cmplt_ps(a, _mm_setzero_ps()), a); }

  static F LoadF(const float* p) { return _mm_loadu_ps(p); }
  static void StoreF(float* p, F v) { _mm_storeu_ps(p, v); }
  static D LoadD(const double* p) { return _mm256_loadu_pd(p); }
  static void StoreD(double* p, D v) { _mm256_storeu_pd(p, v); }
  static void LoadComplex(const float* p, D& re, D& im) {
    const __m128 low = _mm_loadu_ps(p);       // r0 i0 r1 i1
    const __m128 high = _mm_loadu_ps(p + 4);  // r2 i2 r3 i3
    re = _mm256_cvtps_pd(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    im = _mm256_cvtps_pd(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static void StoreComplex(float* p, F re, F im) {
    // The low halves interleave to r0 i0 r1 i1, the high halves to r2 i2 r3 i3.
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
  }
};

}  // namespace quelo::dsp_detail
