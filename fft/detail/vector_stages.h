// The stages of fft_stages.h on vector registers: the same butterflies on
// the same values in the same order of operations, several columns (or
// blocks) at a time. Internal to fft/; included by the kernel unit of each
// instruction set, which passes
//   struct Isa { using Pair = ...; using Wide = ...; };
// with Pair holding two complex values and Wide two or four (simd_sse2.h,
// simd_avx2.h). Exactness: see vector_butterflies.h.
#pragma once

#include <cstdint>

#include "fft/detail/fft_stages.h"
#include "fft/detail/fft_tables.h"
#include "fft/detail/vector_butterflies.h"
#include "fft/detail/vector_radix8.h"

namespace quelo::fft_detail {

// Stage 1's group exchanges, each once: exchange(p, q) for the groups at
// complex positions p = k*2^c + 2r(j) + u and q = j*2^c + 2r(k) + u
// (fft_stages.h, PermuteWithFirstLayer). The exchanges touch disjoint
// values, and exchanging p with q computes what exchanging q with p does,
// so any order gives the same result. Up to 2^14 points the data stays in
// the caches and the order of fft_stages.h is the fastest; beyond, tiles of
// four values of r(j) against four of r(k), whose groups fill whole cache
// lines, save most of the memory traffic.
inline constexpr int64_t kMinTiledExchangeLog2 = 15;

// The groups at p = k*2^c + 2r(j) + u and q = j*2^c + 2r(k) + u for the
// pair (j, k) of rows.
struct GroupExchangeGeometry {
  int64_t highShift;  // c
  int64_t rows;       // 2^(h-1)
  int reverseShift;   // r(v) = bitReverse8[v] >> reverseShift
  int64_t middleCount;
  int64_t lowBits;    // h

  explicit GroupExchangeGeometry(int64_t log2Size)
      : highShift(log2Size - log2Size / 2),
        rows(powersOfTwo[log2Size / 2 - 1]),
        reverseShift(static_cast<int>(9 - log2Size / 2)),
        middleCount((log2Size & 1) ? 2 : 1),
        lowBits(log2Size / 2) {}
};

template <class Exchange>
inline void ExchangeRowByRow(float* data, const GroupExchangeGeometry& g, Exchange exchange) {
  for (int64_t middle = 0; middle < g.middleCount; ++middle) {
    const int64_t u = middle << g.lowBits;
    for (int64_t j = g.rows - 1; j >= 0; --j) {
      const int64_t reversedJ = bitReverse8[j] >> g.reverseShift;
      for (int64_t k = g.rows - 1; k >= j; --k) {
        const int64_t reversedK = bitReverse8[k] >> g.reverseShift;
        exchange(data + 2 * ((k << g.highShift) + 2 * reversedJ + u),
                 data + 2 * ((j << g.highShift) + 2 * reversedK + u));
      }
    }
  }
}

// The same pairs {j, k} in tiles of reversed indices (s ... s+3 against
// t ... t+3, s <= t), each unordered pair once: the groups at p for one j
// and four neighbouring r(j) share cache lines, as do those at q.
template <class Exchange>
inline void ExchangeTileByTile(float* data, const GroupExchangeGeometry& g, Exchange exchange) {
  constexpr int64_t kTile = 4;  // rows >= 16 from kMinTiledExchangeLog2 on
  int64_t rowOfReversed[256];   // rows <= 256 for log2Size <= 19
  for (int64_t v = 0; v < g.rows; ++v) rowOfReversed[v] = bitReverse8[v] >> g.reverseShift;
  for (int64_t middle = 0; middle < g.middleCount; ++middle) {
    const int64_t u = middle << g.lowBits;
    for (int64_t s = 0; s < g.rows; s += kTile) {
      for (int64_t t = s; t < g.rows; t += kTile) {
        for (int64_t a = 0; a < kTile; ++a) {
          for (int64_t b = (s == t ? a : 0); b < kTile; ++b) {
            const int64_t j = rowOfReversed[s + a];  // r(j) = s + a
            const int64_t k = rowOfReversed[t + b];  // r(k) = t + b
            exchange(data + 2 * ((k << g.highShift) + 2 * (s + a) + u),
                     data + 2 * ((j << g.highShift) + 2 * (t + b) + u));
          }
        }
      }
    }
  }
}

template <class Exchange>
inline void ForEachGroupExchange(float* data, int64_t log2Size, Exchange exchange) {
  const GroupExchangeGeometry geometry(log2Size);
  if (log2Size < kMinTiledExchangeLog2) {
    ExchangeRowByRow(data, geometry, exchange);
  } else {
    ExchangeTileByTile(data, geometry, exchange);
  }
}

// Stage 1 with the pairs (p, p+1) and (p+n/2, p+n/2+1) each in one
// two-value register; with four-value registers the groups p and q share
// them. Sums go to the first value of each destination pair, differences to
// the second.
template <class Isa, UpperHalf kUpper>
[[gnu::noinline]] void PermuteWithFirstLayer(float* data, int64_t log2Size, float scale) {
  constexpr bool kReadUpper = kUpper == UpperHalf::kRead;
  const int64_t halfFloats = 2 * powersOfTwo[log2Size - 1];
  if constexpr (Isa::Wide::kComplex == 4) {
    using Q = typename Isa::Wide;
    const typename Q::Reg scaleVector = Q::Splat(scale);
    ForEachGroupExchange(data, log2Size, [&](float* p, float* q) {
      const typename Q::Reg low = Q::LoadPairs(p, q);
      const typename Q::Reg high = kReadUpper ? Q::LoadPairs(p + halfFloats, q + halfFloats) : Q::Splat(0.0f);
      const typename Q::Reg sum = Q::Add(low, high);
      const typename Q::Reg difference = Q::Sub(low, high);
      Q::StorePairs(q, p, Q::Mul(Q::EvenValues(sum, difference), scaleVector));
      Q::StorePairs(q + halfFloats, p + halfFloats, Q::Mul(Q::OddValues(sum, difference), scaleVector));
    });
  } else {
    using P = typename Isa::Pair;
    const typename P::Reg scaleVector = P::Splat(scale);
    const auto butterflies = [&](typename P::Reg low, typename P::Reg high, float* destination) {
      const typename P::Reg sum = P::Add(low, high);
      const typename P::Reg difference = P::Sub(low, high);
      P::Store(destination, P::Mul(P::EvenValues(sum, difference), scaleVector));
      P::Store(destination + halfFloats, P::Mul(P::OddValues(sum, difference), scaleVector));
    };
    ForEachGroupExchange(data, log2Size, [&](float* p, float* q) {
      const typename P::Reg zero = P::Splat(0.0f);
      const typename P::Reg pLow = P::Load(p), pHigh = kReadUpper ? P::Load(p + halfFloats) : zero;
      const typename P::Reg qLow = P::Load(q), qHigh = kReadUpper ? P::Load(q + halfFloats) : zero;
      butterflies(pLow, pHigh, q);
      butterflies(qLow, qHigh, p);
    });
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

// Registers holding two adjacent complex values of each of V::kComplex / 2
// consecutive blocks (one block per 128 bits), and back.
template <class V>
inline typename V::Reg LoadFromBlocks(const float* first, int64_t blockFloats) {
  if constexpr (V::kComplex == 2) {
    return V::Load(first);
  } else {
    return V::LoadPairs(first, first + blockFloats);
  }
}

template <class V>
inline void StoreToBlocks(float* first, int64_t blockFloats, typename V::Reg v) {
  if constexpr (V::kComplex == 2) {
    V::Store(first, v);
  } else {
    V::StorePairs(first, first + blockFloats, v);
  }
}

// SelectValues masks for the first or the second value of every pair.
template <class V>
inline constexpr int kFirstOfPairs = V::kComplex == 2 ? 0b01 : 0b0101;
template <class V>
inline constexpr int kSecondOfPairs = V::kComplex == 2 ? 0b10 : 0b1010;

// Stage 2, radix-4 stage, with the four pairs of a block in four registers
// (two blocks side by side in four-value registers, size >= 16). The second
// layer pairs the first values plainly and the second ones with a twiddle;
// both forms are computed on both and each output keeps its own.
template <class V, Direction kDirection>
[[gnu::noinline]] void Radix4Stage(float* data, int64_t size) {
  using Reg = typename V::Reg;
  constexpr int kFirst = kFirstOfPairs<V>;
  constexpr int kSecond = kSecondOfPairs<V>;
  constexpr int64_t kBlockFloats = 16;
  constexpr float kRootHalf = 0.70710677f;
  constexpr float kSineSign = kDirection == Direction::kForward ? -1.0f : 1.0f;
  const VectorTwiddle<V> eighthTurn = SplatTwiddle<V>({kRootHalf, kSineSign * kRootHalf});
  const VectorTwiddle<V> threeEighthsTurn = SplatTwiddle<V>({-kRootHalf, kSineSign * kRootHalf});
  const Reg two = TwoForMultiplying<V>();

  // (a0, b0) plainly, (a1, b1) with w, in every pair.
  const auto mixedButterflies = [two](Reg& a, Reg& b, const VectorTwiddle<V>& w) {
    Reg plainA = a, plainB = b;
    PlainButterfly<V>(plainA, plainB);
    TwiddleButterfly<V>(a, b, w, two);
    a = V::template SelectValues<kSecond>(plainA, a);
    b = V::template SelectValues<kSecond>(plainB, b);
  };

  for (int64_t base = 0; base < size; base += 4 * V::kComplex) {
    float* block = data + 2 * base;
    Reg v01 = LoadFromBlocks<V>(block, kBlockFloats), v23 = LoadFromBlocks<V>(block + 4, kBlockFloats);
    Reg v45 = LoadFromBlocks<V>(block + 8, kBlockFloats), v67 = LoadFromBlocks<V>(block + 12, kBlockFloats);
    // Spans 2 -> 4: (v0, v2), (v1, turned v3) and the same for v4 ... v7.
    v23 = V::template SelectValues<kSecond>(v23, QuarterTurn<V, kDirection>(v23));
    v67 = V::template SelectValues<kSecond>(v67, QuarterTurn<V, kDirection>(v67));
    PlainButterfly<V>(v01, v23);
    PlainButterfly<V>(v45, v67);
    // Spans 4 -> 8: (v0, v4) and (v2, turned v6) plainly, (v1, v5) and
    // (v3, v7) with the eighth and three-eighths turns.
    mixedButterflies(v01, v45, eighthTurn);
    v67 = V::template SelectValues<kFirst>(v67, QuarterTurn<V, kDirection>(v67));
    mixedButterflies(v23, v67, threeEighthsTurn);
    StoreToBlocks<V>(block, kBlockFloats, v01);
    StoreToBlocks<V>(block + 4, kBlockFloats, v23);
    StoreToBlocks<V>(block + 8, kBlockFloats, v45);
    StoreToBlocks<V>(block + 12, kBlockFloats, v67);
  }
}

// The radix-4 stage's constants, and its butterflies on registers v[i]
// holding value i of V::kComplex blocks each, in the scalar stage's order.
template <class V>
struct Radix4Constants {
  VectorTwiddle<V> eighthTurn;
  VectorTwiddle<V> threeEighthsTurn;
  typename V::Reg two;
};

template <class V, Direction kDirection>
inline Radix4Constants<V> MakeRadix4Constants() {
  constexpr float kRootHalf = 0.70710677f;
  constexpr float kSineSign = kDirection == Direction::kForward ? -1.0f : 1.0f;
  return {SplatTwiddle<V>({kRootHalf, kSineSign * kRootHalf}), SplatTwiddle<V>({-kRootHalf, kSineSign * kRootHalf}),
          TwoForMultiplying<V>()};
}

// Spans 2 -> 4 (the radix-2 layer, on two blocks of four).
template <class V, Direction kDirection>
inline void Radix2AcrossBlocks(typename V::Reg (&v)[8]) {
  for (int block = 0; block < 8; block += 4) {
    v[block + 3] = QuarterTurn<V, kDirection>(v[block + 3]);
    PlainButterfly<V>(v[block], v[block + 2]);
    PlainButterfly<V>(v[block + 1], v[block + 3]);
  }
}

template <class V, Direction kDirection>
inline void Radix4AcrossBlocks(typename V::Reg (&v)[8], const Radix4Constants<V>& c) {
  Radix2AcrossBlocks<V, kDirection>(v);
  // Spans 4 -> 8.
  PlainButterfly<V>(v[0], v[4]);
  TwiddleButterfly<V>(v[1], v[5], c.eighthTurn, c.two);
  v[6] = QuarterTurn<V, kDirection>(v[6]);
  PlainButterfly<V>(v[2], v[6]);
  TwiddleButterfly<V>(v[3], v[7], c.threeEighthsTurn, c.two);
}

// The radix-4 stage with each register holding one value of V::kComplex
// consecutive blocks (blocks transposed in and out): every butterfly then
// takes whole registers, plain ones or twiddled ones, in the scalar stage's
// order (size >= 8 V::kComplex).
template <class V, Direction kDirection>
[[gnu::noinline]] void Radix4StageAcrossBlocks(float* data, int64_t size) {
  using Reg = typename V::Reg;
  static constexpr int kBlocks = V::kComplex;
  static constexpr int kRegistersPerBlock = 8 / V::kComplex;
  const Radix4Constants<V> constants = MakeRadix4Constants<V, kDirection>();

  // value i of the blocks in v[i], through one square of registers per
  // kComplex values of a block.
  const auto exchange = [](Reg (&v)[8], float* blocks, bool load) {
    for (int part = 0; part < kRegistersPerBlock; ++part) {
      Reg square[kBlocks];
      for (int b = 0; b < kBlocks; ++b) {
        square[b] = load ? V::Load(blocks + 16 * b + 2 * kBlocks * part) : v[part * kBlocks + b];
      }
      V::TransposeValues(square);
      for (int b = 0; b < kBlocks; ++b) {
        if (load) {
          v[part * kBlocks + b] = square[b];
        } else {
          V::Store(blocks + 16 * b + 2 * kBlocks * part, square[b]);
        }
      }
    }
  };

  for (int64_t base = 0; base < size; base += 8 * kBlocks) {
    float* blocks = data + 2 * base;
    Reg v[8];
    exchange(v, blocks, true);
    Radix4AcrossBlocks<V, kDirection>(v, constants);
    exchange(v, blocks, false);
  }
}

// Stage 1 and the short stage in one pass, on four-value registers, for
// transforms of 2^L points with tiles (L >= kMinFusedShortStageLog2): the
// radix-4 stage where (L - 1) mod 3 == 2 (kRadix4), the radix-2 layer
// where it is 1. In a tile of the group exchanges (ExchangeTileByTile),
// the four groups of one row j land in the four pairs of one block of 8
// (and of the block n/2 above it), so each tile writes 8 or 16 whole
// blocks: all of the tile's groups are read first, then each block's
// values go through the first layer and the short stage in registers and
// are stored once. The same operations on the same values as the two
// passes, so the same bits.
inline constexpr int64_t kMinFusedShortStageLog2 = 6;

template <class Isa, Direction kDirection, bool kRadix4, UpperHalf kUpper>
[[gnu::noinline]] void PermuteWithFirstLayerAndShortStage(float* data, int64_t log2Size, float scale) {
  using Q = typename Isa::Wide;
  using Reg = typename Q::Reg;
  static_assert(Q::kComplex == 4);
  const GroupExchangeGeometry g(log2Size);
  const int64_t halfFloats = 2 * powersOfTwo[log2Size - 1];
  const Reg scaleVector = Q::Splat(scale);
  [[maybe_unused]] const Radix4Constants<Q> constants = MakeRadix4Constants<Q, kDirection>();
  constexpr int kTile = 4;
  // Registers of a destination block lane hold the blocks in this order
  // (the order the value deinterleaving gives).
  constexpr int kBlockOfLane[4] = {0, 2, 1, 3};
  int64_t rowOfReversed[256];
  for (int64_t v = 0; v < g.rows; ++v) rowOfReversed[v] = bitReverse8[v] >> g.reverseShift;

  // The four source blocks (x = 0 ... 3, low half then the half n/2 above)
  // of one side, as loaded: source block x holds pair y of the group that
  // lands in pair x of destination block y.
  struct Side {
    Reg low[4][2];
    Reg high[4][2];
  };
  const auto load = [&](Side& side, const int64_t (&blocks)[4]) {
    for (int x = 0; x < 4; ++x) {
      for (int part = 0; part < 2; ++part) {
        side.low[x][part] = Q::Load(data + blocks[x] + 8 * part);
        side.high[x][part] =
            kUpper == UpperHalf::kRead ? Q::Load(data + blocks[x] + halfFloats + 8 * part) : Q::Splat(0.0f);
      }
    }
  };
  // The first layer of every group of the source side, then the radix-4
  // stage of the destination blocks, stored.
  const auto transform = [&](const Side& side, const int64_t (&blocks)[4]) {
    Reg low[8], high[8];
    for (int x = 0; x < 4; ++x) {
      const Reg first = Q::EvenValues(side.low[x][0], side.low[x][1]);    // v0 of pairs 0 2 1 3
      const Reg second = Q::OddValues(side.low[x][0], side.low[x][1]);    // v1
      const Reg third = Q::EvenValues(side.high[x][0], side.high[x][1]);  // v2
      const Reg fourth = Q::OddValues(side.high[x][0], side.high[x][1]);  // v3
      low[2 * x] = Q::Mul(Q::Add(first, third), scaleVector);
      low[2 * x + 1] = Q::Mul(Q::Sub(first, third), scaleVector);
      high[2 * x] = Q::Mul(Q::Add(second, fourth), scaleVector);
      high[2 * x + 1] = Q::Mul(Q::Sub(second, fourth), scaleVector);
    }
    if constexpr (kRadix4) {
      Radix4AcrossBlocks<Q, kDirection>(low, constants);
      Radix4AcrossBlocks<Q, kDirection>(high, constants);
    } else {
      Radix2AcrossBlocks<Q, kDirection>(low);
      Radix2AcrossBlocks<Q, kDirection>(high);
    }
    for (int part = 0; part < 2; ++part) {
      Reg lowSquare[4] = {low[4 * part], low[4 * part + 1], low[4 * part + 2], low[4 * part + 3]};
      Reg highSquare[4] = {high[4 * part], high[4 * part + 1], high[4 * part + 2], high[4 * part + 3]};
      Q::TransposeValues(lowSquare);
      Q::TransposeValues(highSquare);
      for (int lane = 0; lane < 4; ++lane) {
        Q::Store(data + blocks[kBlockOfLane[lane]] + 8 * part, lowSquare[lane]);
        Q::Store(data + blocks[kBlockOfLane[lane]] + halfFloats + 8 * part, highSquare[lane]);
      }
    }
  };

  for (int64_t middle = 0; middle < g.middleCount; ++middle) {
    const int64_t u = middle << g.lowBits;
    for (int64_t s = 0; s < g.rows; s += kTile) {
      for (int64_t t = s; t < g.rows; t += kTile) {
        // Block x of the p side: k = row of t + x, pairs s ... s+3; of the
        // q side: j = row of s + x, pairs t ... t+3 (floats).
        int64_t pBlocks[4], qBlocks[4];
        for (int x = 0; x < 4; ++x) {
          pBlocks[x] = 2 * ((rowOfReversed[t + x] << g.highShift) + 2 * s + u);
          qBlocks[x] = 2 * ((rowOfReversed[s + x] << g.highShift) + 2 * t + u);
        }
        Side p;
        load(p, pBlocks);
        if (s == t) {  // the tile exchanges its own groups
          transform(p, qBlocks);
        } else {
          Side q;
          load(q, qBlocks);
          transform(p, qBlocks);
          transform(q, pBlocks);
        }
      }
    }
  }
}

// The whole transform, as fft_detail::TransformInPlace.
template <class Isa, Direction kDirection, int kTwiddleStride, UpperHalf kUpper = UpperHalf::kRead>
inline void VectorTransformInPlace(float* data, int64_t log2Size, const float* table, float firstLayerScale) {
  const int64_t size = powersOfTwo[log2Size];
  constexpr bool kQuads = Isa::Wide::kComplex == 4;
  int64_t log2Span = 1;
  if constexpr (kQuads) {
    if (log2Size >= kMinFusedShortStageLog2) {
      if ((log2Size - 1) % 3 == 2) {
        PermuteWithFirstLayerAndShortStage<Isa, kDirection, true, kUpper>(data, log2Size, firstLayerScale);
        log2Span = 3;
      } else if ((log2Size - 1) % 3 == 1) {
        PermuteWithFirstLayerAndShortStage<Isa, kDirection, false, kUpper>(data, log2Size, firstLayerScale);
        log2Span = 2;
      }
    }
  }
  if (log2Span == 1) PermuteWithFirstLayer<Isa, kUpper>(data, log2Size, firstLayerScale);
  switch (log2Span == 1 ? (log2Size - 1) % 3 : 0) {
    case 1:
      if constexpr (kQuads) {
        Radix2LayerQuads<Isa, kDirection>(data, size);
      } else {
        Radix2Layer<Isa, kDirection>(data, size);
      }
      log2Span = 2;
      break;
    case 2:
      if (size >= 8 * Isa::Wide::kComplex) {
        Radix4StageAcrossBlocks<typename Isa::Wide, kDirection>(data, size);
      } else if (size >= 4 * Isa::Wide::kComplex) {
        Radix4Stage<typename Isa::Wide, kDirection>(data, size);
      } else {
        Radix4Stage<typename Isa::Pair, kDirection>(data, size);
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
