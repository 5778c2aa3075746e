// The radix-8 stages of fft_stages.h on vector registers, several adjacent
// columns per register, in the loop order that suits the stage: the last
// stage (one block), span 2 (two rows per four-value register) and the
// others (chunks of columns). Internal to fft/, like vector_stages.h.
#pragma once

#include <cstdint>

#include "fft/detail/fft_stages.h"
#include "fft/detail/fft_tables.h"
#include "fft/detail/vector_butterflies.h"

namespace quelo::fft_detail {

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

template <class V>
inline void Radix8Block(float* first, int64_t span, const Radix8Twiddles<V>& w, typename V::Reg two) {
  typename V::Reg v[8];
  LoadRows<V>(v, first, span);
  Radix8FirstLayer<V>(v, w.w1, two);
  Radix8SecondLayer<V>(v, w.w2, w.w2Turned, two);
  Radix8ThirdLayer<V>(v, w.w3, w.w3Next, w.w3Turned, w.w3NextTurned, two);
  StoreRows<V>(v, first, span);
}

// Stage 3 with V::kComplex columns per register (span >= V::kComplex), in
// chunks of at most kChunkColumns columns: for each chunk the twiddles of
// its columns are looked up once (at most 7 KB), then the blocks are walked
// with the chunk's column groups inside. Within a block the addresses rise
// steadily, as in one long row, and a large transform streams through memory
// once per chunk. (Column groups outside and blocks inside would revisit
// rows that lie a multiple of 4 KB apart right after storing to them,
// which stalls every load on the earlier stores.)
inline constexpr int64_t kChunkColumns = 64;

template <class V, Direction kDirection, int kTwiddleStride>
[[gnu::noinline]] void Radix8Chunks(float* data, int64_t log2Size, int64_t log2Span, const float* table) {
  const int64_t size = powersOfTwo[log2Size];
  const int64_t span = powersOfTwo[log2Span];
  const int64_t block = 8 * span;
  const int64_t tableLog2 = log2Size + kTwiddleStride;
  const int64_t quarter = powersOfTwo[tableLog2 - 2];
  const int64_t unitShift = tableLog2 - 3 - log2Span;
  const typename V::Reg two = TwoForMultiplying<V>();
  const int64_t chunk = span < kChunkColumns ? span : kChunkColumns;
  const int64_t groups = chunk / V::kComplex;
  Radix8Twiddles<V> twiddles[kChunkColumns / V::kComplex];
  for (int64_t first = 0; first < span; first += chunk) {
    for (int64_t g = 0; g < groups; ++g) {
      twiddles[g] = LookUpRadix8Twiddles<V, kDirection>(table, quarter, unitShift, span, first + g * V::kComplex);
    }
    for (int64_t base = first; base < size; base += block) {
      for (int64_t g = 0; g < groups; ++g) Radix8Block<V>(data + 2 * (base + g * V::kComplex), span, twiddles[g], two);
    }
  }
}

// A radix-8 stage of span 2 in four-value registers: each register holds
// two rows of one block, and the rows are regrouped between layers so that
// every butterfly pairs the same value of two registers.
template <class Isa, Direction kDirection, int kTwiddleStride>
[[gnu::noinline]] void Radix8SpanTwoQuads(float* data, int64_t log2Size, const float* table) {
  using Q = typename Isa::Wide;
  using Reg = typename Q::Reg;
  const int64_t size = powersOfTwo[log2Size];
  const int64_t tableLog2 = log2Size + kTwiddleStride;
  const int64_t quarter = powersOfTwo[tableLog2 - 2];
  const int64_t unitShift = tableLog2 - 4;  // log2Span = 1
  // Lanes: columns 0 and 1, twice; the third layer pairs w3 with w3Next.
  ComplexValue w1[4], w2[4], w2Turned[4], w3Pair[4], w3PairTurned[4];
  for (int lane = 0; lane < 4; ++lane) {
    const int64_t k = lane & 1;
    w1[lane] = LookUpTwiddle<kDirection>(table, quarter, (4 * k) << unitShift);
    w2[lane] = LookUpTwiddle<kDirection>(table, quarter, (2 * k) << unitShift);
    w2Turned[lane] = fft_detail::QuarterTurn<kDirection>(w2[lane]);
    w3Pair[lane] = LookUpTwiddle<kDirection>(table, quarter, (k + 2 * (lane >> 1)) << unitShift);
    w3PairTurned[lane] = fft_detail::QuarterTurn<kDirection>(w3Pair[lane]);
  }
  const VectorTwiddle<Q> first = SpreadTwiddles<Q>(w1), second = SpreadTwiddles<Q>(w2);
  const VectorTwiddle<Q> secondTurned = SpreadTwiddles<Q>(w2Turned);
  const VectorTwiddle<Q> third = SpreadTwiddles<Q>(w3Pair), thirdTurned = SpreadTwiddles<Q>(w3PairTurned);
  const Reg two = TwoForMultiplying<Q>();

  for (int64_t base = 0; base < size; base += 16) {
    float* block = data + 2 * base;
    const Reg v01 = Q::Load(block), v23 = Q::Load(block + 8), v45 = Q::Load(block + 16), v67 = Q::Load(block + 24);
    // Spans 2 -> 4: (v0, v1), (v2, v3), (v4, v5), (v6, v7).
    Reg v02 = Q::LowPairs(v01, v23), v13 = Q::HighPairs(v01, v23);
    Reg v46 = Q::LowPairs(v45, v67), v57 = Q::HighPairs(v45, v67);
    TwiddleButterfly<Q>(v02, v13, first, two);
    TwiddleButterfly<Q>(v46, v57, first, two);
    // Spans 4 -> 8: (v0, v2), (v4, v6) with w2; (v1, v3), (v5, v7) turned.
    Reg v04 = Q::LowPairs(v02, v46), v26 = Q::HighPairs(v02, v46);
    Reg v15 = Q::LowPairs(v13, v57), v37 = Q::HighPairs(v13, v57);
    TwiddleButterfly<Q>(v04, v26, second, two);
    TwiddleButterfly<Q>(v15, v37, secondTurned, two);
    // Spans 8 -> 16: (v0, v4), (v1, v5) with w3, w3Next; (v2, v6), (v3, v7)
    // with their turns.
    Reg out01 = Q::LowPairs(v04, v15), out45 = Q::HighPairs(v04, v15);
    Reg out23 = Q::LowPairs(v26, v37), out67 = Q::HighPairs(v26, v37);
    TwiddleButterfly<Q>(out01, out45, third, two);
    TwiddleButterfly<Q>(out23, out67, thirdTurned, two);
    Q::Store(block, out01);
    Q::Store(block + 8, out23);
    Q::Store(block + 16, out45);
    Q::Store(block + 24, out67);
  }
}

// The last radix-8 stage: a single block, so each group's twiddles serve one
// block only. Their steps through the table are known here (4, 2 and 1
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
  const int64_t span = powersOfTwo[log2Span];
  if constexpr (Wide::kComplex == 4) {
    if (span == 2) return Radix8SpanTwoQuads<Isa, kDirection, kTwiddleStride>(data, log2Size, table);
  }
  if (log2Span == log2Size - 3) {
    Radix8LastStage<Wide, kDirection, kTwiddleStride>(data, log2Size, table);
  } else {
    Radix8Chunks<Wide, kDirection, kTwiddleStride>(data, log2Size, log2Span, table);
  }
}

}  // namespace quelo::fft_detail
