// The stages of fft_stages.h on vector registers: the same butterflies on
// the same values in the same order of operations, several columns (or
// blocks) at a time. Internal to fft/; included by the kernel unit of each
// instruction set, which passes
//   struct Isa { using Pair = ...; using Wide = ...; };
// with Pair holding two complex values and Wide two or four (simd_sse2.h,
// simd_avx2.h).
//
// Exactness: a vector lane performs the scalar operation on the scalar
// operands. The one rewriting is in the complex product w*b, whose real part
// w.re*b.re - w.im*b.im is formed as w.re*b.re + b.im*(-w.im): negating a
// factor negates the rounded product, and x + (-y) is x - y in IEEE
// arithmetic, so every bit agrees while one add serves both parts.
#pragma once

#include <cstdint>

#include "fft/fft_stages.h"
#include "fft/fft_tables.h"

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
  for (int lane = 0; lane < V::kComplex; ++lane) lanes[lane] = LookUpTwiddle<kDirection>(table, quarter, m0 + lane * step);
  return SpreadTwiddles<V>(lanes);
}

// The twiddles of angle indices m0, m0 + step, ... (one per complex value of
// V) by LookUpTwiddle's quadrant rule, read with vector loads where every
// lane falls in one quadrant. kStep 0 takes the step at run time.
template <class V, Direction kDirection, int64_t kStep = 0>
[[gnu::always_inline]] inline VectorTwiddle<V> LookUpVectorTwiddle(const float* table, int64_t quarter, int64_t m0,
                                                                   int64_t step = kStep) {
  const auto spread = [step](const float* x, int64_t sign) {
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

// Stage 1, one group exchange at a time: the pairs (p, p+1) and
// (p+n/2, p+n/2+1) each fill one register.
template <class Isa>
[[gnu::noinline]] void PermuteWithFirstLayer(float* data, int64_t log2Size, float scale) {
  using P = typename Isa::Pair;
  const int64_t lowBits = log2Size / 2;
  const int64_t highShift = log2Size - lowBits;
  const int64_t half = powersOfTwo[log2Size - 1];
  const int64_t rows = powersOfTwo[lowBits - 1];
  const int reverseShift = static_cast<int>(9 - lowBits);
  const int64_t middleCount = (log2Size & 1) ? 2 : 1;
  const typename P::Reg scaleVector = P::Splat(scale);

  // Sums to the first value of the destination, differences to the second.
  const auto butterflies = [&](typename P::Reg low, typename P::Reg high, float* destination) {
    const typename P::Reg sum = P::Add(low, high);
    const typename P::Reg difference = P::Sub(low, high);
    P::Store(destination, P::Mul(P::LowValues(sum, difference), scaleVector));
    P::Store(destination + 2 * half, P::Mul(P::HighValues(sum, difference), scaleVector));
  };

  for (int64_t middle = 0; middle < middleCount; ++middle) {
    const int64_t u = middle << lowBits;
    for (int64_t j = rows - 1; j >= 0; --j) {
      const int64_t reversedJ = bitReverse8[j] >> reverseShift;
      for (int64_t k = rows - 1; k >= j; --k) {
        const int64_t reversedK = bitReverse8[k] >> reverseShift;
        float* p = data + 2 * ((k << highShift) + 2 * reversedJ + u);
        float* q = data + 2 * ((j << highShift) + 2 * reversedK + u);
        const typename P::Reg pLow = P::Load(p), pHigh = P::Load(p + 2 * half);
        const typename P::Reg qLow = P::Load(q), qHigh = P::Load(q + 2 * half);
        butterflies(pLow, pHigh, q);
        butterflies(qLow, qHigh, p);
      }
    }
  }
}

// Stage 2, radix-2 layer: per block of four, (v0, v2) and (v1, turned v3).
template <class Isa, Direction kDirection>
[[gnu::noinline]] void Radix2Layer(float* data, int64_t size) {
  using P = typename Isa::Pair;
  for (int64_t base = 0; base < size; base += 4) {
    float* block = data + 2 * base;
    typename P::Reg low = P::Load(block);
    const typename P::Reg high = P::Load(block + 4);
    typename P::Reg turnedHigh = P::template SelectValues<0b10>(high, QuarterTurn<P, kDirection>(high));
    PlainButterfly<P>(low, turnedHigh);
    P::Store(block, low);
    P::Store(block + 4, turnedHigh);
  }
}

// The same two blocks at a time in four-value registers (size >= 8).
template <class Isa, Direction kDirection>
[[gnu::noinline]] void Radix2LayerQuads(float* data, int64_t size) {
  using Q = typename Isa::Wide;
  for (int64_t base = 0; base < size; base += 8) {
    float* blocks = data + 2 * base;
    const typename Q::Reg first = Q::Load(blocks), second = Q::Load(blocks + 8);
    typename Q::Reg low = Q::LowPairs(first, second);    // v0 v1 of both blocks
    typename Q::Reg high = Q::HighPairs(first, second);  // v2 v3 of both blocks
    high = Q::template SelectValues<0b1010>(high, QuarterTurn<Q, kDirection>(high));
    PlainButterfly<Q>(low, high);
    Q::Store(blocks, Q::LowPairs(low, high));
    Q::Store(blocks + 8, Q::HighPairs(low, high));
  }
}

// Stage 2, radix-4 stage. The second layer pairs value 0 of two registers
// plainly and value 1 with a twiddle; both forms are computed on both values
// and each output keeps its own.
template <class Isa, Direction kDirection>
[[gnu::noinline]] void Radix4Stage(float* data, int64_t size) {
  using P = typename Isa::Pair;
  using Reg = typename P::Reg;
  constexpr float kRootHalf = 0.70710677f;
  constexpr float kSineSign = kDirection == Direction::kForward ? -1.0f : 1.0f;
  const VectorTwiddle<P> eighthTurn = SplatTwiddle<P>({kRootHalf, kSineSign * kRootHalf});
  const VectorTwiddle<P> threeEighthsTurn = SplatTwiddle<P>({-kRootHalf, kSineSign * kRootHalf});

  const Reg two = TwoForMultiplying<P>();
  // (a0, b0) plainly, (a1, b1) with w.
  const auto mixedButterflies = [two](Reg& a, Reg& b, const VectorTwiddle<P>& w) {
    Reg plainA = a, plainB = b;
    PlainButterfly<P>(plainA, plainB);
    TwiddleButterfly<P>(a, b, w, two);
    a = P::template SelectValues<0b10>(plainA, a);
    b = P::template SelectValues<0b10>(plainB, b);
  };

  for (int64_t base = 0; base < size; base += 8) {
    float* block = data + 2 * base;
    Reg v01 = P::Load(block), v23 = P::Load(block + 4), v45 = P::Load(block + 8), v67 = P::Load(block + 12);
    // Spans 2 -> 4.
    v23 = P::template SelectValues<0b10>(v23, QuarterTurn<P, kDirection>(v23));
    v67 = P::template SelectValues<0b10>(v67, QuarterTurn<P, kDirection>(v67));
    PlainButterfly<P>(v01, v23);
    PlainButterfly<P>(v45, v67);
    // Spans 4 -> 8.
    mixedButterflies(v01, v45, eighthTurn);
    v67 = P::template SelectValues<0b01>(v67, QuarterTurn<P, kDirection>(v67));
    mixedButterflies(v23, v67, threeEighthsTurn);
    P::Store(block, v01);
    P::Store(block + 4, v23);
    P::Store(block + 8, v45);
    P::Store(block + 12, v67);
  }
}

// The radix-4 stage a block of eight at a time in four-value registers:
// after the first layer the values are regrouped so that the second layer
// pairs value j of one register with value j of the other.
template <class Isa, Direction kDirection>
[[gnu::noinline]] void Radix4StageQuads(float* data, int64_t size) {
  using Q = typename Isa::Wide;
  using Reg = typename Q::Reg;
  constexpr float kRootHalf = 0.70710677f;
  constexpr float kSineSign = kDirection == Direction::kForward ? -1.0f : 1.0f;
  const ComplexValue eighthTurn = {kRootHalf, kSineSign * kRootHalf};
  const ComplexValue threeEighthsTurn = {-kRootHalf, kSineSign * kRootHalf};
  const ComplexValue secondLayer[4] = {eighthTurn, eighthTurn, threeEighthsTurn, threeEighthsTurn};
  const VectorTwiddle<Q> w = SpreadTwiddles<Q>(secondLayer);
  const Reg two = TwoForMultiplying<Q>();

  for (int64_t base = 0; base < size; base += 8) {
    float* block = data + 2 * base;
    const Reg v0123 = Q::Load(block), v4567 = Q::Load(block + 8);
    // Spans 2 -> 4: (v0, v2), (v1, turned v3) and the same in the upper half.
    Reg v0145 = Q::LowPairs(v0123, v4567);
    Reg v2367 = Q::HighPairs(v0123, v4567);
    v2367 = Q::template SelectValues<0b1010>(v2367, QuarterTurn<Q, kDirection>(v2367));
    PlainButterfly<Q>(v0145, v2367);
    // Spans 4 -> 8: (v0, v4) and (v2, turned v6) plainly, (v1, v5) and
    // (v3, v7) with the eighth and three-eighths turns.
    Reg low = Q::LowPairs(v0145, v2367);    // v0 v1 v2 v3
    Reg high = Q::HighPairs(v0145, v2367);  // v4 v5 v6 v7
    high = Q::template SelectValues<0b0100>(high, QuarterTurn<Q, kDirection>(high));
    Reg plainLow = low, plainHigh = high;
    PlainButterfly<Q>(plainLow, plainHigh);
    TwiddleButterfly<Q>(low, high, w, two);
    Q::Store(block, Q::template SelectValues<0b1010>(plainLow, low));
    Q::Store(block + 8, Q::template SelectValues<0b1010>(plainHigh, high));
  }
}

// The three layers of a radix-8 block on the registers v[0 ... 7], each
// holding V::kComplex adjacent columns (fft_stages.h, Radix8Stage).
template <class V>
inline void Radix8FirstLayer(typename V::Reg* v, const VectorTwiddle<V>& w1, typename V::Reg two) {
  TwiddleButterfly<V>(v[0], v[1], w1, two);
  TwiddleButterfly<V>(v[2], v[3], w1, two);
  TwiddleButterfly<V>(v[4], v[5], w1, two);
  TwiddleButterfly<V>(v[6], v[7], w1, two);
}

template <class V>
inline void Radix8SecondLayer(typename V::Reg* v, const VectorTwiddle<V>& w2, const VectorTwiddle<V>& w2Turned,
                              typename V::Reg two) {
  TwiddleButterfly<V>(v[0], v[2], w2, two);
  TwiddleButterfly<V>(v[1], v[3], w2Turned, two);
  TwiddleButterfly<V>(v[4], v[6], w2, two);
  TwiddleButterfly<V>(v[5], v[7], w2Turned, two);
}

template <class V>
inline void Radix8ThirdLayer(typename V::Reg* v, const VectorTwiddle<V>& w3, const VectorTwiddle<V>& w3Next,
                             const VectorTwiddle<V>& w3Turned, const VectorTwiddle<V>& w3NextTurned,
                             typename V::Reg two) {
  TwiddleButterfly<V>(v[0], v[4], w3, two);
  TwiddleButterfly<V>(v[1], v[5], w3Next, two);
  TwiddleButterfly<V>(v[2], v[6], w3Turned, two);
  TwiddleButterfly<V>(v[3], v[7], w3NextTurned, two);
}

template <class V>
inline void LoadRows(typename V::Reg* v, const float* first, int64_t span) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) v[i] = V::Load(first + 2 * i * span);
}

template <class V>
inline void StoreRows(const typename V::Reg* v, float* first, int64_t span) {
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) V::Store(first + 2 * i * span, v[i]);
}

// The seven twiddles of a group of radix-8 columns.
template <class V>
struct Radix8Twiddles {
  VectorTwiddle<V> w1, w2, w2Turned, w3, w3Next, w3Turned, w3NextTurned;
};

template <class V, Direction kDirection>
inline Radix8Twiddles<V> LookUpRadix8Twiddles(const float* table, int64_t quarter, int64_t unitShift, int64_t span,
                                              int64_t k) {
  const int64_t unit = int64_t{1} << unitShift;
  const VectorTwiddle<V> w2 = LookUpVectorTwiddle<V, kDirection>(table, quarter, (2 * k) << unitShift, 2 * unit);
  const VectorTwiddle<V> w3 = LookUpVectorTwiddle<V, kDirection>(table, quarter, k << unitShift, unit);
  const VectorTwiddle<V> w3Next = LookUpVectorTwiddle<V, kDirection>(table, quarter, (k + span) << unitShift, unit);
  return {LookUpVectorTwiddle<V, kDirection>(table, quarter, (4 * k) << unitShift, 4 * unit),
          w2,
          TurnTwiddle<V, kDirection>(w2),
          w3,
          w3Next,
          TurnTwiddle<V, kDirection>(w3),
          TurnTwiddle<V, kDirection>(w3Next)};
}

// Stage 3 with V::kComplex columns per register (span >= V::kComplex):
// column groups outside, blocks inside, twiddles looked up once per group.
template <class V, Direction kDirection, int kTwiddleStride>
[[gnu::noinline]] void Radix8Columns(float* data, int64_t log2Size, int64_t log2Span, const float* table) {
  const int64_t size = powersOfTwo[log2Size];
  const int64_t span = powersOfTwo[log2Span];
  const int64_t block = 8 * span;
  const int64_t tableLog2 = log2Size + kTwiddleStride;
  const int64_t quarter = powersOfTwo[tableLog2 - 2];
  const int64_t unitShift = tableLog2 - 3 - log2Span;
  const typename V::Reg two = TwoForMultiplying<V>();
  for (int64_t k = 0; k < span; k += V::kComplex) {
    const Radix8Twiddles<V> w = LookUpRadix8Twiddles<V, kDirection>(table, quarter, unitShift, span, k);
    for (int64_t base = k; base < size; base += block) {
      typename V::Reg v[8];
      LoadRows<V>(v, data + 2 * base, span);
      Radix8FirstLayer<V>(v, w.w1, two);
      Radix8SecondLayer<V>(v, w.w2, w.w2Turned, two);
      Radix8ThirdLayer<V>(v, w.w3, w.w3Next, w.w3Turned, w.w3NextTurned, two);
      StoreRows<V>(v, data + 2 * base, span);
    }
  }
}

// The last radix-8 stage: a single block, so each group's twiddles serve one
// block only. Their steps through the table are known here (1, 2 and 4
// units of 2^kTwiddleStride), and each layer's are read just before it.
template <class V, Direction kDirection, int kTwiddleStride>
[[gnu::noinline]] void Radix8LastStage(float* data, int64_t log2Size, const float* table) {
  constexpr int64_t kUnit = int64_t{1} << kTwiddleStride;
  const int64_t span = powersOfTwo[log2Size - 3];
  const int64_t quarter = powersOfTwo[log2Size + kTwiddleStride - 2];
  const typename V::Reg two = TwoForMultiplying<V>();
  for (int64_t k = 0; k < span; k += V::kComplex) {
    typename V::Reg v[8];
    LoadRows<V>(v, data + 2 * k, span);
    Radix8FirstLayer<V>(v, LookUpVectorTwiddle<V, kDirection, 4 * kUnit>(table, quarter, 4 * k * kUnit), two);
    const VectorTwiddle<V> w2 = LookUpVectorTwiddle<V, kDirection, 2 * kUnit>(table, quarter, 2 * k * kUnit);
    Radix8SecondLayer<V>(v, w2, TurnTwiddle<V, kDirection>(w2), two);
    const VectorTwiddle<V> w3 = LookUpVectorTwiddle<V, kDirection, kUnit>(table, quarter, k * kUnit);
    const VectorTwiddle<V> w3Next = LookUpVectorTwiddle<V, kDirection, kUnit>(table, quarter, (k + span) * kUnit);
    Radix8ThirdLayer<V>(v, w3, w3Next, TurnTwiddle<V, kDirection>(w3), TurnTwiddle<V, kDirection>(w3Next), two);
    StoreRows<V>(v, data + 2 * k, span);
  }
}

template <class Isa, Direction kDirection, int kTwiddleStride>
inline void Radix8Stage(float* data, int64_t log2Size, int64_t log2Span, const float* table) {
  using Wide = typename Isa::Wide;
  if (log2Span == log2Size - 3 && powersOfTwo[log2Span] >= Wide::kComplex) {
    Radix8LastStage<Wide, kDirection, kTwiddleStride>(data, log2Size, table);
  } else if (powersOfTwo[log2Span] >= Wide::kComplex) {
    Radix8Columns<Wide, kDirection, kTwiddleStride>(data, log2Size, log2Span, table);
  } else {
    Radix8Columns<typename Isa::Pair, kDirection, kTwiddleStride>(data, log2Size, log2Span, table);
  }
}

// The whole transform, as fft_detail::TransformInPlace.
template <class Isa, Direction kDirection, int kTwiddleStride>
inline void VectorTransformInPlace(float* data, int64_t log2Size, const float* table, float firstLayerScale) {
  const int64_t size = powersOfTwo[log2Size];
  PermuteWithFirstLayer<Isa>(data, log2Size, firstLayerScale);

  int64_t log2Span = 1;
  constexpr bool kQuads = Isa::Wide::kComplex == 4;
  switch ((log2Size - 1) % 3) {
    case 1:
      if constexpr (kQuads) {
        Radix2LayerQuads<Isa, kDirection>(data, size);
      } else {
        Radix2Layer<Isa, kDirection>(data, size);
      }
      log2Span = 2;
      break;
    case 2:
      if constexpr (kQuads) {
        Radix4StageQuads<Isa, kDirection>(data, size);
      } else {
        Radix4Stage<Isa, kDirection>(data, size);
      }
      log2Span = 3;
      break;
    default:
      break;
  }
  for (; log2Span < log2Size; log2Span += 3) {
    Radix8Stage<Isa, kDirection, kTwiddleStride>(data, log2Size, log2Span, table);
  }
}

}  // namespace quelo::fft_detail
