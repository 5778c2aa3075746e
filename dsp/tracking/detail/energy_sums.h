// The transient test's energy sums over bins 1 ... K-2 as the fast path
// takes them: four running lanes (bin k in lane (k - 1) mod 4), the bins
// past the last full step added to lanes 0, 1, 2 in turn, and the lanes
// added pairwise at the end. Every instruction set keeps that order, so
// all give the same bits; a near bin adds +0 to the far sums, which leaves
// a sum of squares as it is.
#pragma once

#include <cstdint>

namespace quelo::tracking_detail {

struct EnergySums {
  double total = 0.0;         // (steady + transient)^2
  double far = 0.0;           // the same, away from every lobe
  double transientFar = 0.0;  // transient^2 away from every lobe
};

inline constexpr int kEnergyLanes = 4;

// The bins from `first` (every full step done) to the last, and the lanes'
// total.
inline EnergySums FinishEnergySums(const float* steady, const float* transient, const uint8_t* near, int64_t first,
                                   int64_t bins, double (&total)[kEnergyLanes], double (&far)[kEnergyLanes],
                                   double (&transientFar)[kEnergyLanes]) {
  int l = 0;
  for (int64_t k = first; k < bins - 1; ++k, ++l) {
    const double t = transient[k];
    const double full = static_cast<double>(steady[k]) + t;
    total[l] += full * full;
    if (near[k] == 0) {
      far[l] += full * full;
      transientFar[l] += t * t;
    }
  }
  return {(total[0] + total[1]) + (total[2] + total[3]), (far[0] + far[1]) + (far[2] + far[3]),
          (transientFar[0] + transientFar[1]) + (transientFar[2] + transientFar[3])};
}

// Entries of the vector units; bins = K + 1 >= 3.
EnergySums EnergySumsSse2(const float* steady, const float* transient, const uint8_t* near, int64_t bins);
EnergySums EnergySumsAvx2(const float* steady, const float* transient, const uint8_t* near, int64_t bins);

}  // namespace quelo::tracking_detail
