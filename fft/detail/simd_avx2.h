// Four complex values (re0, im0, ..., re3, im3) in one 256-bit register.
// Include it where AVX2 is enabled (the AVX2 kernel unit sets the target
// for its own functions; fused multiply-add stays off). As in
// simd_sse2.h, every operation is a lane-wise IEEE single operation, and
// the Tag parameter keeps the instantiation private to its unit.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace quelo::fft_detail {

template <class Tag>
struct AvxQuad {
  using Reg = __m256;
  static constexpr int kComplex = 4;

  static Reg Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
  static Reg Add(Reg a, Reg b) { return _mm256_add_ps(a, b); }
  static Reg Sub(Reg a, Reg b) { return _mm256_sub_ps(a, b); }
  static Reg Mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm256_xor_ps(a, b); }
  static Reg Splat(float x) { return _mm256_set1_ps(x); }
  static Reg SignMask(bool real, bool imaginary) {
    const float re = real ? -0.0f : 0.0f;
    const float im = imaginary ? -0.0f : 0.0f;
    return _mm256_setr_ps(re, im, re, im, re, im, re, im);
  }
  static Reg SwapParts(Reg v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }
  static Reg ReverseValues(Reg v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(0, 1, 2, 3)));
  }
  static Reg Spread(const float* x) { return _mm256_setr_ps(x[0], x[0], x[1], x[1], x[2], x[2], x[3], x[3]); }
  // Spread of x[0], x[kStep], x[2 kStep], x[3 kStep]; reads no float
  // outside the range they span.
  template <int64_t kStep>
  static Reg SpreadStrided(const float* x) {
    if constexpr (kStep == 1) {
      return SpreadFour(_mm_loadu_ps(x));
    } else if constexpr (kStep == -1) {
      const __m128 v = _mm_loadu_ps(x - 3);
      return SpreadFour(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)));
    } else if constexpr (kStep == 2) {  // x0 x2 from [x0 ... x3], x4 x6 from [x3 ... x6]
      return SpreadFour(_mm_shuffle_ps(_mm_loadu_ps(x), _mm_loadu_ps(x + 3), _MM_SHUFFLE(3, 1, 2, 0)));
    } else if constexpr (kStep == -2) {  // x0 x-2 from [x-3 ... x0], x-4 x-6 from [x-6 ... x-3]
      return SpreadFour(_mm_shuffle_ps(_mm_loadu_ps(x - 3), _mm_loadu_ps(x - 6), _MM_SHUFFLE(0, 2, 1, 3)));
    } else if constexpr (kStep == 4) {  // x0 x4 from [x0 ... x7], x8 x12 from [x5 ... x12]
      return SpreadFromOctets<_MM_SHUFFLE(3, 1, 2, 0)>(
          _mm256_shuffle_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(x + 5), _MM_SHUFFLE(3, 3, 0, 0)));
    } else if constexpr (kStep == -4) {  // x0 x-4 from [x-7 ... x0], x-8 x-12 from [x-12 ... x-5]
      return SpreadFromOctets<_MM_SHUFFLE(1, 3, 0, 2)>(
          _mm256_shuffle_ps(_mm256_loadu_ps(x - 7), _mm256_loadu_ps(x - 12), _MM_SHUFFLE(0, 0, 3, 3)));
    } else {
      return SpreadStrided(x, kStep);
    }
  }
  static Reg SpreadStrided(const float* x, int64_t step) {
    return SpreadFour(_mm_setr_ps(x[0], x[step], x[2 * step], x[3 * step]));
  }
  // As SsePair::Opaque.
  static Reg Opaque(Reg v) {
    asm("" : "+x"(v));
    return v;
  }

  // Value j from b where bit j of kMask is set, else from a.
  template <int kMask>
  static Reg SelectValues(Reg a, Reg b) {
    constexpr int kFloatMask = (kMask & 1) * 0x03 | (kMask & 2) * 0x06 | (kMask & 4) * 0x0C | (kMask & 8) * 0x18;
    return _mm256_blend_ps(a, b, kFloatMask);
  }
  // [a0 b0 a2 b2] and [a1 b1 a3 b3].
  static Reg EvenValues(Reg a, Reg b) {
    return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
  }
  static Reg OddValues(Reg a, Reg b) {
    return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
  }
  // Treats v[0 ... 3] as a 4x4 matrix of complex values and transposes it:
  // v[i] then holds value i of each of the four registers, in order.
  static void TransposeValues(Reg (&v)[4]) {
    const __m256d t0 = _mm256_unpacklo_pd(_mm256_castps_pd(v[0]), _mm256_castps_pd(v[1]));
    const __m256d t1 = _mm256_unpackhi_pd(_mm256_castps_pd(v[0]), _mm256_castps_pd(v[1]));
    const __m256d t2 = _mm256_unpacklo_pd(_mm256_castps_pd(v[2]), _mm256_castps_pd(v[3]));
    const __m256d t3 = _mm256_unpackhi_pd(_mm256_castps_pd(v[2]), _mm256_castps_pd(v[3]));
    v[0] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
    v[1] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
    v[2] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
    v[3] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
  }
  // Two complex values from low and two from high, and back.
  static Reg LoadPairs(const float* low, const float* high) { return _mm256_loadu2_m128(high, low); }
  static void StorePairs(float* low, float* high, Reg v) { _mm256_storeu2_m128(high, low, v); }
  // [a0 a1 b0 b1] and [a2 a3 b2 b3].
  static Reg LowPairs(Reg a, Reg b) { return _mm256_permute2f128_ps(a, b, 0x20); }
  static Reg HighPairs(Reg a, Reg b) { return _mm256_permute2f128_ps(a, b, 0x31); }

 private:
  // The four doubled values (v, v) of `pairs`, one per 64 bits, in the
  // order kOrder picks.
  template <int kOrder>
  static Reg SpreadFromOctets(Reg pairs) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), kOrder));
  }
  static Reg SpreadFour(__m128 four) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(four), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
};

}  // namespace quelo::fft_detail
