// The marking and the sliding median of the suppression step on a vector
// path, beside the scalar ones in harmonic_suppression.cpp, with the same
// bits: the marks from the same single-precision band tests of the same
// harmonics, the medians from the same sorted window with the same places
// for the leaving and the entering value (NaN aside, which the scalar
// order handles).
//
// Contract
// - MarkKeptBinsAvx2: keepFlags[k], k = 0 ... count-1, as the scalar
//   marking of narrow bands (slope |factor - 1| below 1/2) gives them: 0
//   when a harmonic n with max(Floor(clamp((f - 2) below, -4, top)) - 1, 1)
//   <= n <= min(Ceil(clamp((f + 2) above, -4, top)) + 1, highest) holds
//   f = trueFrequency[k] in its band, else 1. Returns false, the flags
//   then unspecified, when some frequency is not finite: the caller marks
//   the bins itself.
// - SlideMediansAvx2: medians[k], k = 0 ... count-1: the value at place w of the sorted
//   window of magnitude[k - w ... k + w - 1], indices clamped to
//   0 ... binCount-1.
// - Preconditions: no NaN among magnitude[0 ... min(binCount, count+w-1)-1];
//   2w a positive multiple of 8; scratch holds MedianScratchFloats(w)
//   floats; the AVX2 entry only where the processor has AVX2.
// - Allocates nothing; real-time safe.
#pragma once

#include <cstdint>

namespace quelo::dsp_detail {

// Where the two window buffers sit in the scratch: 8 floats of margin
// before and after each, for the loads one place to either side.
inline constexpr int64_t kMedianWindowMargin = 8;
// The tracking of the medians takes 5w of them.
inline constexpr int64_t VectorMedianScratchFloats(int64_t halfWidth) {
  return 2 * (2 * halfWidth + 2 * kMedianWindowMargin) + halfWidth;
}

struct NarrowBandMarking {
  float toleranceFactor;
  float fundamental;
  float highest;  // the highest harmonic number tried
  double below;   // 1 / ((1 + slope) fundamental)
  double above;   // 1 / ((1 - slope) fundamental)
  double top;     // highest + 4
};

bool MarkKeptBinsAvx2(const float* trueFrequency, int32_t* keepFlags, int64_t count, const NarrowBandMarking& m);

void SlideMediansAvx2(const float* magnitude, int64_t binCount, int64_t count, int64_t halfWidth,
                      float* medians, float* scratch);

}  // namespace quelo::dsp_detail
