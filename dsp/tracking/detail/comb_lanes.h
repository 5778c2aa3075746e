// The search's comb (dsp/tracking/fundamental_search.cpp) on vector lanes:
// each harmonic's term max(M(k) match(k), M(k+1) match(k+1)) several
// harmonics at a time, with the scalar path's operations lane by lane, so
// every lane type gives its bits. The caller adds the terms in order.
// Include it in a unit compiled for the lane type's instruction set.
#pragma once

#include <cstdint>

#include "dsp/tracking/detail/tracking_kernels.h"

namespace quelo::tracking_detail {

// Inlined where used: a call would pass its lanes through memory.
template <class L>
[[gnu::always_inline]] inline typename L::D GatherLanes(const double* base, const double (&index)[L::kBins]) {
  alignas(32) double v[L::kBins];
  for (int64_t l = 0; l < L::kBins; ++l) v[l] = base[static_cast<int64_t>(index[l])];
  return L::LoadD(v);
}

// exp(-d^2 / 2) at d = |line - nu| / lineWidth, from the table (0 beyond it).
template <class L>
[[gnu::always_inline]] inline typename L::D MatchOnLanes(const CombArrays& a, typename L::D line, typename L::D nu) {
  const auto x = L::Mul(L::Abs(L::Sub(line, nu)), L::Splat(a.matchScale));
  const auto inside = L::Less(x, L::Splat(a.matchPoints));
  const auto xs = L::Select(inside, x, L::Splat(0.0));
  const auto i = L::Truncate(xs);
  alignas(32) double index[L::kBins];
  L::StoreD(index, i);
  const auto low = GatherLanes<L>(a.matchTable, index), high = GatherLanes<L>(a.matchTable + 1, index);
  const auto t = L::Sub(xs, i);
  return L::Select(inside, L::Add(low, L::Mul(t, L::Sub(high, low))), L::Splat(0.0));
}

// terms[n - 1] for n = 1 ... harmonics (harmonics <= kCombTermsMax - 4);
// lanes past the last harmonic read bin 0 and are left out.
template <class L>
void CombTermsOnLanes(const CombArrays& a, double f, int64_t harmonics, double* terms) {
  for (int64_t n = 1; n <= harmonics; n += L::kBins) {
    const auto nu = L::Div(L::Mul(L::Ramp(static_cast<double>(n)), L::Splat(f)), L::Splat(a.binWidth));
    alignas(32) double k[L::kBins], next[L::kBins];
    L::StoreD(k, L::Truncate(nu));  // floor: nu > 0
    for (int64_t l = 0; l < L::kBins; ++l) {
      if (n + l > harmonics) k[l] = 0.0;
      next[l] = k[l] + 1.0;
    }
    const auto here = L::Mul(GatherLanes<L>(a.peakiness, k), MatchOnLanes<L>(a, GatherLanes<L>(a.line, k), nu));
    const auto above = L::Mul(GatherLanes<L>(a.peakiness, next), MatchOnLanes<L>(a, GatherLanes<L>(a.line, next), nu));
    // std::max(here, above): above only where here < above.
    L::StoreD(terms + n - 1, L::Select(L::Less(here, above), above, here));
  }
}

}  // namespace quelo::tracking_detail
