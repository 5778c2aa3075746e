// The sliding median of the suppression step on a vector path, beside the
// scalar one in harmonic_suppression.cpp: the same sorted window, the same
// places for the leaving and the entering value, so the same bits whatever
// the magnitudes (NaN aside, which the scalar order handles).
//
// Contract
// - medians[k], k = 0 ... count-1: the value at place w of the sorted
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
inline constexpr int64_t VectorMedianScratchFloats(int64_t halfWidth) {
  return 2 * (2 * halfWidth + 2 * kMedianWindowMargin);
}

void SlideMediansAvx2(const float* magnitude, int64_t binCount, int64_t count, int64_t halfWidth,
                      float* medians, float* scratch);

}  // namespace quelo::dsp_detail
