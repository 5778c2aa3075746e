// One bin at a time: the lane type the vector paths use for the bins left
// over after their full registers, and the whole of the scalar path. Every
// operation is the IEEE double or single operation the vector lanes apply
// lane by lane, so a bin gets the same bits whichever lane type serves it.
// Tag keeps each unit's instantiations private to it (units differ in the
// instruction set they are compiled for).
#pragma once

#include <cmath>
#include <cstdint>

namespace quelo::dsp_detail {

template <class Tag>
struct ScalarLanes {
  static constexpr int64_t kBins = 1;
  using D = double;
  using F = float;
  using Mask = bool;

  static D Splat(double x) { return x; }
  static F SplatF(float x) { return x; }
  static D Ramp(double first) { return first; }  // first, first + 1, ...
  static D Add(D a, D b) { return a + b; }
  static D Sub(D a, D b) { return a - b; }
  static D Mul(D a, D b) { return a * b; }
  static D Div(D a, D b) { return a / b; }
  static D Sqrt(D a) { return std::sqrt(a); }
  static D Abs(D a) { return std::fabs(a); }
  static Mask Less(D a, D b) { return a < b; }
  static Mask Greater(D a, D b) { return a > b; }
  static Mask Equal(D a, D b) { return a == b; }
  static Mask SignSet(D a) { return std::signbit(a); }
  static Mask Xor(Mask a, Mask b) { return a != b; }
  static D Select(Mask m, D a, D b) { return m ? a : b; }
  static D NegateWhere(Mask m, D a) { return m ? -a : a; }
  // magnitude's bits with the sign bit of sign ORed in.
  static D OrSign(D magnitude, D sign) { return std::signbit(sign) ? -magnitude : magnitude; }
  // Toward zero as the vector conversions do: outside the int32 range and
  // for NaN the result is -2^31.
  static D Truncate(D a) {
    if (!(a > -2147483649.0 && a < 2147483648.0)) return -2147483648.0;
    return static_cast<double>(static_cast<int32_t>(a));
  }
  // Whether bit `bit` of the integer a (|a| < 2^31) is set, in two's complement.
  static Mask BitSet(D a, int bit) { return ((static_cast<int32_t>(a) >> bit) & 1) != 0; }

  static F ToFloat(D a) { return static_cast<float>(a); }
  static D ToDouble(F a) { return static_cast<double>(a); }
  static F AddF(F a, F b) { return a + b; }
  static F SubF(F a, F b) { return a - b; }
  static F MulF(F a, F b) { return a * b; }
  static F ZeroIfNegative(F a) { return a < 0.0f ? 0.0f : a; }

  static F LoadF(const float* p) { return *p; }
  static void StoreF(float* p, F v) { *p = v; }
  static D LoadD(const double* p) { return *p; }
  static void StoreD(double* p, D v) { *p = v; }
  // kBins interleaved complex values.
  static void LoadComplex(const float* p, D& re, D& im) {
    re = p[0];
    im = p[1];
  }
  static void StoreComplex(float* p, F re, F im) {
    p[0] = re;
    p[1] = im;
  }
};

}  // namespace quelo::dsp_detail
