// Two complex values (re0, im0, re1, im1) in one 128-bit register, with
// SSE2 instructions only. The operations are the lanes' own IEEE single
// operations, so a vector stage built from them rounds exactly as the
// scalar stage it mirrors.
//
// The Tag parameter gives each translation unit that uses this header its
// own instantiation (a tag with internal linkage): the AVX2 unit compiles
// the same operations for its own target without sharing symbols with the
// baseline unit.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quelo::fft_detail {

template <class Tag>
struct SsePair {
  using Reg = __m128;
  static constexpr int kComplex = 2;

  static Reg Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, Reg v) { _mm_storeu_ps(p, v); }
  static Reg Add(Reg a, Reg b) { return _mm_add_ps(a, b); }
  static Reg Sub(Reg a, Reg b) { return _mm_sub_ps(a, b); }
  static Reg Mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
  static Reg Xor(Reg a, Reg b) { return _mm_xor_ps(a, b); }
  static Reg Splat(float x) { return _mm_set1_ps(x); }
  // -0.0 on the chosen parts of every complex value: Xor with it negates them.
  static Reg SignMask(bool real, bool imaginary) {
    const float re = real ? -0.0f : 0.0f;
    const float im = imaginary ? -0.0f : 0.0f;
    return _mm_setr_ps(re, im, re, im);
  }
  // (re, im) -> (im, re) in every complex value.
  static Reg SwapParts(Reg v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }
  // The complex values in reverse order.
  static Reg ReverseValues(Reg v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)); }
  // [x0, x0, x1, x1]: one float per complex value, on both of its parts.
  static Reg Spread(const float* x) { return _mm_setr_ps(x[0], x[0], x[1], x[1]); }
  // Spread of x[0] and x[kStep]; reads no float outside the range they span.
  template <int64_t kStep>
  static Reg SpreadStrided(const float* x) {
    if constexpr (kStep == 1) {
      const Reg v = LoadTwo(x);
      return _mm_unpacklo_ps(v, v);
    } else if constexpr (kStep == -1) {
      const Reg v = LoadTwo(x - 1);
      return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 1, 1));
    } else {
      return SpreadStrided(x, kStep);
    }
  }
  static Reg SpreadStrided(const float* x, int64_t step) { return _mm_setr_ps(x[0], x[0], x[step], x[step]); }
  // A copy of v the compiler cannot see through: 2a stays a multiply rather
  // than becoming a + a (equally exact), which keeps the adders free.
  static Reg Opaque(Reg v) {
    asm("" : "+x"(v));
    return v;
  }

  // Value j from b where bit j of kMask is set, else from a.
  template <int kMask>
  static Reg SelectValues(Reg a, Reg b) {
    if constexpr (kMask == 0) return a;
    if constexpr (kMask == 1) return _mm_shuffle_ps(b, a, _MM_SHUFFLE(3, 2, 1, 0));
    if constexpr (kMask == 2) return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0));
    if constexpr (kMask == 3) return b;
  }
  // Treats v[0], v[1] as a 2x2 matrix of complex values and transposes it.
  static void TransposeValues(Reg (&v)[2]) {
    const Reg first = _mm_movelh_ps(v[0], v[1]);
    v[1] = _mm_movehl_ps(v[1], v[0]);
    v[0] = first;
  }
  // [a0, b0] and [a1, b1].
  static Reg EvenValues(Reg a, Reg b) { return _mm_movelh_ps(a, b); }
  static Reg OddValues(Reg a, Reg b) { return _mm_movehl_ps(b, a); }

 private:
  static Reg LoadTwo(const float* x) { return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x)); }
};

}  // namespace quelo::fft_detail
