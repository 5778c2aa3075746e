// The in-place decimation-in-time stages shared by the complex transforms
// and the complex core of the real transform. Internal to fft/.
//
// A transform of 2^L complex values (2^(L+1) floats, real part first) runs:
//   1. the bit-reversal permutation fused with the first radix-2 layer, done
//      by exchanging groups of four values in place (no scratch array), its
//      outputs multiplied by a first-layer scale (the only scaling);
//   2. a short stage chosen by (L - 1) mod 3: none, a radix-2 layer (spans
//      2 -> 4) or a radix-4 stage (spans 2 -> 8);
//   3. (L - 1) div 3 radix-8 stages, each three fused radix-2 layers, with
//      each column's twiddles looked up once per stage.
// Butterflies with a twiddle w compute t = a - w*b first and form the other
// output as 2a - t. All arithmetic is single precision; twiddles come from a
// quarter-wave cosine table, never from a trigonometric call.
//
// Template parameters:
//   kDirection      forward (e^-i) or inverse (e^+i, every twiddle conjugated);
//   kTwiddleStride  log2 of the table's size over the transform's size: 0 for
//                   the complex transform, 1 for the real transform, whose
//                   n-point table serves its n/2-point core at even indices.
#pragma once

#include <cstdint>

#include "fft/detail/fft_tables.h"

namespace quelo::fft_detail {

enum class Direction { kForward, kInverse };

// One complex value as two floats, real part first.
struct ComplexValue {
  float re;
  float im;
};

inline ComplexValue Load(const float* data, int64_t index) { return {data[2 * index], data[2 * index + 1]}; }

inline void Store(float* data, int64_t index, ComplexValue value) {
  data[2 * index] = value.re;
  data[2 * index + 1] = value.im;
}

inline ComplexValue Add(ComplexValue a, ComplexValue b) { return {a.re + b.re, a.im + b.im}; }
inline ComplexValue Sub(ComplexValue a, ComplexValue b) { return {a.re - b.re, a.im - b.im}; }
inline ComplexValue Scale(ComplexValue a, float s) { return {a.re * s, a.im * s}; }
inline ComplexValue Mul(ComplexValue a, ComplexValue b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Multiplies by -i going forward and by +i going back: the quarter-turn
// rotation in the transform's own direction. Exact (a swap and a negation).
template <Direction kDirection>
inline ComplexValue QuarterTurn(ComplexValue a) {
  if constexpr (kDirection == Direction::kForward) {
    return {a.im, -a.re};
  } else {
    return {-a.im, a.re};
  }
}

// a, b <- a + b, a - b: layers whose twiddles are 1 or a quarter turn.
inline void PlainButterfly(ComplexValue& a, ComplexValue& b) {
  const ComplexValue sum = Add(a, b);
  b = Sub(a, b);
  a = sum;
}

// a, b <- 2a - t, t with t = a - w*b.
inline void TwiddleButterfly(ComplexValue& a, ComplexValue& b, ComplexValue w) {
  const ComplexValue t = Sub(a, Mul(w, b));
  a = Sub(Scale(a, 2.0f), t);
  b = t;
}

// The twiddle e^(-+2*pi*i*m/tableSize) for 0 <= m < tableSize/2, read from
// the quarter-wave table by the quadrant rule; quarter = tableSize/4.
template <Direction kDirection>
inline ComplexValue LookUpTwiddle(const float* table, int64_t quarter, int64_t m) {
  float cosine;
  float sine;
  if (m <= quarter) {
    cosine = table[m];
    sine = table[quarter - m];
  } else {
    cosine = -table[2 * quarter - m];
    sine = table[m - quarter];
  }
  if constexpr (kDirection == Direction::kForward) {
    return {cosine, -sine};
  } else {
    return {cosine, sine};
  }
}

// Whether stage 1 reads the upper half (values n/2 ... n-1) or takes it as
// zeros without reading it: the inverse of a one-sided spectrum, whose
// upper half the caller would otherwise clear first. Adding and subtracting
// a zero read from memory or held in a register round alike, so both give
// the same bits.
enum class UpperHalf { kRead, kZero };

// Stage 1. Value s < n/2 and its partner s + n/2 have their sum written to
// rev(s) and their difference to rev(s) + 1. The group at p (values p, p+1,
// p+n/2, p+n/2+1) and the group at q = rev(p) trade places, each transformed.
template <UpperHalf kUpper = UpperHalf::kRead>
inline void PermuteWithFirstLayer(float* data, int64_t log2Size, float scale) {
  const int64_t lowBits = log2Size / 2;            // h
  const int64_t highShift = log2Size - lowBits;    // c
  const int64_t half = powersOfTwo[log2Size - 1];  // n/2
  const int64_t rows = powersOfTwo[lowBits - 1];
  const int reverseShift = static_cast<int>(9 - lowBits);
  // With an odd number of bits the middle bit is its own reversal.
  const int64_t middleCount = (log2Size & 1) ? 2 : 1;

  for (int64_t middle = 0; middle < middleCount; ++middle) {
    const int64_t u = middle << lowBits;
    for (int64_t j = rows - 1; j >= 0; --j) {
      const int64_t reversedJ = bitReverse8[j] >> reverseShift;
      for (int64_t k = rows - 1; k >= j; --k) {
        const int64_t reversedK = bitReverse8[k] >> reverseShift;
        const int64_t p = (k << highShift) + 2 * reversedJ + u;
        const int64_t q = (j << highShift) + 2 * reversedK + u;

        const ComplexValue p0 = Load(data, p), p1 = Load(data, p + 1);
        const ComplexValue q0 = Load(data, q), q1 = Load(data, q + 1);
        ComplexValue p2{0.0f, 0.0f}, p3 = p2, q2 = p2, q3 = p2;
        if constexpr (kUpper == UpperHalf::kRead) {
          p2 = Load(data, p + half);
          p3 = Load(data, p + half + 1);
          q2 = Load(data, q + half);
          q3 = Load(data, q + half + 1);
        }

        Store(data, q, Scale(Add(p0, p2), scale));
        Store(data, q + 1, Scale(Sub(p0, p2), scale));
        Store(data, q + half, Scale(Add(p1, p3), scale));
        Store(data, q + half + 1, Scale(Sub(p1, p3), scale));

        Store(data, p, Scale(Add(q0, q2), scale));
        Store(data, p + 1, Scale(Sub(q0, q2), scale));
        Store(data, p + half, Scale(Add(q1, q3), scale));
        Store(data, p + half + 1, Scale(Sub(q1, q3), scale));
      }
    }
  }
}

// Stage 2 when (L - 1) mod 3 == 1: spans 2 -> 4, twiddles 1 and a quarter turn.
template <Direction kDirection>
inline void Radix2Layer(float* data, int64_t size) {
  for (int64_t base = 0; base < size; base += 4) {
    ComplexValue v0 = Load(data, base), v1 = Load(data, base + 1);
    ComplexValue v2 = Load(data, base + 2), v3 = QuarterTurn<kDirection>(Load(data, base + 3));
    PlainButterfly(v0, v2);
    PlainButterfly(v1, v3);
    Store(data, base, v0);
    Store(data, base + 1, v1);
    Store(data, base + 2, v2);
    Store(data, base + 3, v3);
  }
}

// Stage 2 when (L - 1) mod 3 == 2: spans 2 -> 8, twiddles at multiples of pi/4.
template <Direction kDirection>
inline void Radix4Stage(float* data, int64_t size) {
  constexpr float kRootHalf = 0.70710677f;
  constexpr float kSineSign = kDirection == Direction::kForward ? -1.0f : 1.0f;
  const ComplexValue eighthTurn = {kRootHalf, kSineSign * kRootHalf};
  const ComplexValue threeEighthsTurn = {-kRootHalf, kSineSign * kRootHalf};

  for (int64_t base = 0; base < size; base += 8) {
    ComplexValue v[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = Load(data, base + i);
    // Spans 2 -> 4.
    for (int block = 0; block < 8; block += 4) {
      v[block + 3] = QuarterTurn<kDirection>(v[block + 3]);
      PlainButterfly(v[block], v[block + 2]);
      PlainButterfly(v[block + 1], v[block + 3]);
    }
    // Spans 4 -> 8.
    PlainButterfly(v[0], v[4]);
    TwiddleButterfly(v[1], v[5], eighthTurn);
    v[6] = QuarterTurn<kDirection>(v[6]);
    PlainButterfly(v[2], v[6]);
    TwiddleButterfly(v[3], v[7], threeEighthsTurn);
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) Store(data, base + i, v[i]);
  }
}

// The seven twiddles of radix-8 column k.
struct Radix8ColumnTwiddles {
  ComplexValue w1, w2, w2Turned, w3, w3Next, w3Turned, w3NextTurned;
};

template <Direction kDirection>
inline Radix8ColumnTwiddles LookUpColumnTwiddles(const float* table, int64_t quarter, int64_t unitShift,
                                                 int64_t span, int64_t k) {
  const ComplexValue w2 = LookUpTwiddle<kDirection>(table, quarter, (2 * k) << unitShift);
  const ComplexValue w3 = LookUpTwiddle<kDirection>(table, quarter, k << unitShift);
  const ComplexValue w3Next = LookUpTwiddle<kDirection>(table, quarter, (k + span) << unitShift);
  return {LookUpTwiddle<kDirection>(table, quarter, (4 * k) << unitShift),
          w2,
          QuarterTurn<kDirection>(w2),
          w3,
          w3Next,
          QuarterTurn<kDirection>(w3),
          QuarterTurn<kDirection>(w3Next)};
}

// The twelve butterflies of one block of column k, its values span apart.
inline void Radix8ColumnButterflies(float* data, int64_t base, int64_t span, const Radix8ColumnTwiddles& w) {
  ComplexValue v[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) v[i] = Load(data, base + i * span);
  // Spans s -> 2s.
  TwiddleButterfly(v[0], v[1], w.w1);
  TwiddleButterfly(v[2], v[3], w.w1);
  TwiddleButterfly(v[4], v[5], w.w1);
  TwiddleButterfly(v[6], v[7], w.w1);
  // Spans 2s -> 4s.
  TwiddleButterfly(v[0], v[2], w.w2);
  TwiddleButterfly(v[1], v[3], w.w2Turned);
  TwiddleButterfly(v[4], v[6], w.w2);
  TwiddleButterfly(v[5], v[7], w.w2Turned);
  // Spans 4s -> 8s.
  TwiddleButterfly(v[0], v[4], w.w3);
  TwiddleButterfly(v[1], v[5], w.w3Next);
  TwiddleButterfly(v[2], v[6], w.w3Turned);
  TwiddleButterfly(v[3], v[7], w.w3NextTurned);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) Store(data, base + i * span, v[i]);
}

// Stage 3: spans s -> 8s. Column k's twiddles, in units of 2*pi/(8s), are 4k
// (first layer), 2k and 2k + 2s (second), k, k + s, k + 2s, k + 3s (third);
// the ones 2s further on are quarter turns of the others. Each column's
// twiddles are looked up once per stage, for a chunk of at most 64 columns
// at a time; the blocks are then walked with the chunk's columns inside, so
// that the addresses rise steadily (rows a multiple of 4 KB apart, visited
// column by column, would stall every load on the stores just made).
template <Direction kDirection, int kTwiddleStride>
inline void Radix8Stage(float* data, int64_t log2Size, int64_t log2Span, const float* table) {
  constexpr int64_t kChunkColumns = 64;
  const int64_t size = powersOfTwo[log2Size];
  const int64_t span = powersOfTwo[log2Span];
  const int64_t block = 8 * span;
  const int64_t tableLog2 = log2Size + kTwiddleStride;
  const int64_t quarter = powersOfTwo[tableLog2 - 2];
  const int64_t unitShift = tableLog2 - 3 - log2Span;  // table index = unit << unitShift
  const int64_t chunk = span < kChunkColumns ? span : kChunkColumns;

  Radix8ColumnTwiddles twiddles[kChunkColumns];
  for (int64_t first = 0; first < span; first += chunk) {
    for (int64_t k = 0; k < chunk; ++k) {
      twiddles[k] = LookUpColumnTwiddles<kDirection>(table, quarter, unitShift, span, first + k);
    }
    for (int64_t base = first; base < size; base += block) {
      for (int64_t k = 0; k < chunk; ++k) Radix8ColumnButterflies(data, base + k, span, twiddles[k]);
    }
  }
}

// The whole transform of 2^log2Size complex values, 3 <= log2Size <= 19.
// table: quarter-wave table of 2^(log2Size + kTwiddleStride) points.
// kUpper: see UpperHalf.
template <Direction kDirection, int kTwiddleStride, UpperHalf kUpper = UpperHalf::kRead>
inline void TransformInPlace(float* data, int64_t log2Size, const float* table, float firstLayerScale) {
  const int64_t size = powersOfTwo[log2Size];
  PermuteWithFirstLayer<kUpper>(data, log2Size, firstLayerScale);

  int64_t log2Span = 1;
  switch ((log2Size - 1) % 3) {
    case 1:
      Radix2Layer<kDirection>(data, size);
      log2Span = 2;
      break;
    case 2:
      Radix4Stage<kDirection>(data, size);
      log2Span = 3;
      break;
    default:
      break;
  }
  for (; log2Span < log2Size; log2Span += 3) {
    Radix8Stage<kDirection, kTwiddleStride>(data, log2Size, log2Span, table);
  }
}

}  // namespace quelo::fft_detail
