// The search's peakiness (dsp/tracking/fundamental_search.cpp) on vector
// lanes for the bins whose local window lies whole within the spectrum:
// each bin's local mean summed over the same 17 bins in the same order as
// the scalar path, so every lane type gives its bits. Include it in a unit
// compiled for the lane type's instruction set.
#pragma once

#include <cstdint>

namespace quelo::tracking_detail {

inline constexpr int64_t kPeakinessHalf = 8;  // local mean over +-8 bins
inline constexpr double kPeakinessCap = 6.0;  // one strong line must not dominate the comb

// peakiness[k] = min(magnitude[k] / (local mean + 1e-300), 6) for k in
// first ... last - 1; magnitude is read from first - 8 to last + 7.
// Returns the first bin not taken (the rest is the caller's, one by one).
template <class L>
int64_t PeakinessOnLanes(const double* magnitude, double* peakiness, int64_t first, int64_t last) {
  constexpr double kShare = 1.0 / static_cast<double>(2 * kPeakinessHalf + 1);
  const auto share = L::Splat(kShare), tiny = L::Splat(1e-300), cap = L::Splat(kPeakinessCap);
  int64_t k = first;
  for (; k + L::kBins <= last; k += L::kBins) {
    auto local = L::Splat(0.0);
    for (int64_t j = -kPeakinessHalf; j <= kPeakinessHalf; ++j) {
      local = L::Add(local, L::Mul(L::LoadD(magnitude + k + j), share));
    }
    const auto ratio = L::Div(L::LoadD(magnitude + k), L::Add(local, tiny));
    L::StoreD(peakiness + k, L::Select(L::Less(cap, ratio), cap, ratio));
  }
  return k;
}

}  // namespace quelo::tracking_detail
