// The step of the real transform that splits the spectra of the even and
// odd samples out of the half-size complex core's output, and going back
// rejoins them: the scalar reference. Internal to fft/.
#pragma once

#include <cstdint>

#include "fft/detail/fft_stages.h"

namespace quelo::fft_detail {

inline ComplexValue Conj(ComplexValue a) { return {a.re, -a.im}; }

// The output pair k and m = n/2 - k. With S = A[k] + conj A[m] and
// D = A[k] - conj A[m], t = S - w*D lands in k and conj(2S - t) in m.
// Forward: A = Z' (the core's half-scaled output), w = i*W^k, giving X.
// Inverse: A = X, w = conj(i*W^k), giving 2Z for the inverse core.
inline void SeparatePair(float* data, int64_t k, int64_t m, ComplexValue w) {
  const ComplexValue a = Load(data, k);
  const ComplexValue bConj = Conj(Load(data, m));
  ComplexValue sum = Add(a, bConj);
  ComplexValue difference = Sub(a, bConj);
  TwiddleButterfly(sum, difference, w);
  Store(data, k, difference);
  Store(data, m, Conj(sum));
}

// i*W^j for W^j = e^(-2*pi*i*j/n) = (c, -s) is (s, c); its conjugate going back.
template <Direction kDirection>
inline ComplexValue SeparationTwiddle(float cosine, float sine) {
  if constexpr (kDirection == Direction::kForward) {
    return {sine, cosine};
  } else {
    return {sine, -cosine};
  }
}

// The two pairs that share the table pair T[k], T[n/4 - k]: k and n/2 - k,
// then n/4 - k and n/4 + k with the roles of the two entries swapped.
template <Direction kDirection>
inline void SeparateTwoPairs(float* data, int64_t size, const float* table, int64_t k) {
  const int64_t half = size / 2;
  const int64_t quarter = size / 4;
  const float tk = table[k];
  const float tMirror = table[quarter - k];
  SeparatePair(data, k, half - k, SeparationTwiddle<kDirection>(tk, tMirror));
  SeparatePair(data, quarter - k, quarter + k, SeparationTwiddle<kDirection>(tMirror, tk));
}

// The pairs of table entries k = first ... n/8 - 1.
template <Direction kDirection>
inline void SeparatePairsFrom(float* data, int64_t size, const float* table, int64_t first) {
  for (int64_t k = first; k < size / 8; ++k) SeparateTwoPairs<kDirection>(data, size, table, k);
}

// The outputs n/8 and 3n/8, which share T[n/8].
template <Direction kDirection>
inline void SeparateEighthPair(float* data, int64_t size, const float* table) {
  const int64_t eighth = size / 8;
  SeparatePair(data, eighth, size / 2 - eighth, SeparationTwiddle<kDirection>(table[eighth], table[eighth]));
}

// Every pair (k, n/2 - k) for 0 < k < n/4, four outputs per table pair.
template <Direction kDirection>
void SeparateQuarterPairs(float* data, int64_t size, const float* table) {
  SeparatePairsFrom<kDirection>(data, size, table, 1);
  SeparateEighthPair<kDirection>(data, size, table);
}

}  // namespace quelo::fft_detail
