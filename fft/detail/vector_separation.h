// SeparateQuarterPairs (spectrum_separation.h) on vector registers: V::kComplex
// consecutive table entries k at a time, with the values that run downwards
// (n/2 - k, n/4 - k) loaded and stored in reverse. Each pair's arithmetic is
// the scalar SeparatePair's; the leftover entries and the outputs n/8, 3n/8
// take the scalar code. Internal to fft/, like vector_stages.h.
#pragma once

#include <cstdint>

#include "fft/detail/spectrum_separation.h"
#include "fft/detail/vector_butterflies.h"

namespace quelo::fft_detail {

// Lane j pairs a's value with b's value (the one at n/2 - k, loaded in lane
// order); a receives t, b conj(2S - t).
template <class V>
inline void SeparateLanes(typename V::Reg& a, typename V::Reg& b, const VectorTwiddle<V>& w, typename V::Reg two) {
  const typename V::Reg conjugate = V::SignMask(false, true);
  const typename V::Reg bConj = V::Xor(b, conjugate);
  typename V::Reg sum = V::Add(a, bConj);
  typename V::Reg difference = V::Sub(a, bConj);
  TwiddleButterfly<V>(sum, difference, w, two);
  a = difference;
  b = V::Xor(sum, conjugate);
}

template <class V, Direction kDirection>
inline void SeparateQuarterPairsVector(float* data, int64_t size, const float* table) {
  constexpr int kLanes = V::kComplex;
  const int64_t half = size / 2;
  const int64_t quarter = size / 4;
  const typename V::Reg two = TwoForMultiplying<V>();
  int64_t k = 1;
  for (; k + kLanes <= size / 8; k += kLanes) {
    // SeparationTwiddle(tk, tMirror) for the outer pairs and (tMirror, tk) for
    // the inner ones: forward (s, c), inverse (s, -c), as (re, (-im, im)).
    const typename V::Reg tk = V::SpreadStrided(table + k, 1);
    const typename V::Reg tMirror = V::SpreadStrided(table + quarter - k, -1);
    constexpr bool kForward = kDirection == Direction::kForward;
    const typename V::Reg imaginarySigns = V::SignMask(kForward, !kForward);
    const VectorTwiddle<V> outer = {tMirror, V::Xor(tk, imaginarySigns)};
    const VectorTwiddle<V> inner = {tk, V::Xor(tMirror, imaginarySigns)};
    float* low = data + 2 * k;
    float* highDown = data + 2 * (half - k - kLanes + 1);
    float* middleDown = data + 2 * (quarter - k - kLanes + 1);
    float* middleUp = data + 2 * (quarter + k);

    typename V::Reg a = V::Load(low);
    typename V::Reg b = V::ReverseValues(V::Load(highDown));
    SeparateLanes<V>(a, b, outer, two);
    V::Store(low, a);
    V::Store(highDown, V::ReverseValues(b));

    typename V::Reg c = V::ReverseValues(V::Load(middleDown));
    typename V::Reg d = V::Load(middleUp);
    SeparateLanes<V>(c, d, inner, two);
    V::Store(middleDown, V::ReverseValues(c));
    V::Store(middleUp, d);
  }
  SeparatePairsFrom<kDirection>(data, size, table, k);
  SeparateEighthPair<kDirection>(data, size, table);
}

}  // namespace quelo::fft_detail
