// The sliding median on AVX2, eight window places per register. Only
// called when the processor has AVX2 (median_window.h).
#include <algorithm>
#include <cstdint>

#include "dsp/detail/median_window.h"
#include "fft/detail/simd_support.h"

#if QUELO_FFT_X86_PATHS

#if defined(__clang__)  // clang ignores the GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

namespace quelo::dsp_detail {

namespace {

// The sum of the eight lanes, in every lane.
__m256i SumOfLanes(__m256i x) {
  x = _mm256_add_epi32(x, _mm256_permute2x128_si256(x, x, 1));
  x = _mm256_add_epi32(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_add_epi32(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
}

// One slide of the sorted window from `from` into `to` (size places): the
// scalar step's counts, then every place takes its own value, its right
// neighbour's (between the freed place and the entering value's), its left
// neighbour's (between the entering value's place and the freed one) or
// the entering value. Without a branch on the values, and without a block
// move whose length varies from bin to bin.
void Slide(const float* from, float* to, int64_t size, float leaving, float entering) {
  const __m256 leave = _mm256_set1_ps(leaving);
  const __m256 enter = _mm256_set1_ps(entering);
  __m256i below = _mm256_setzero_si256();     // values before the leaving one
  __m256i notAbove = _mm256_setzero_si256();  // values the entering one goes after
  for (int64_t i = 0; i < size; i += 8) {
    const __m256 v = _mm256_loadu_ps(from + i);
    below = _mm256_sub_epi32(below, _mm256_castps_si256(_mm256_cmp_ps(v, leave, _CMP_LT_OQ)));
    notAbove = _mm256_sub_epi32(notAbove, _mm256_castps_si256(_mm256_cmp_ps(v, enter, _CMP_LE_OQ)));
  }
  const __m256i removed = SumOfLanes(below);
  // The leaving value was counted among those the entering one goes after.
  const __m256i inserted =
      _mm256_add_epi32(SumOfLanes(notAbove), _mm256_castps_si256(_mm256_cmp_ps(leave, enter, _CMP_LE_OQ)));
  __m256i place = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8);
  for (int64_t i = 0; i < size; i += 8) {
    const __m256 own = _mm256_loadu_ps(from + i);
    const __m256 right = _mm256_loadu_ps(from + i + 1);
    const __m256 left = _mm256_loadu_ps(from + i - 1);
    const __m256i takeRight =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(removed, place), _mm256_cmpgt_epi32(inserted, place));
    const __m256i takeLeft =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(place, removed), _mm256_cmpgt_epi32(place, inserted));
    __m256 out = _mm256_blendv_ps(own, right, _mm256_castsi256_ps(takeRight));
    out = _mm256_blendv_ps(out, left, _mm256_castsi256_ps(takeLeft));
    out = _mm256_blendv_ps(out, enter, _mm256_castsi256_ps(_mm256_cmpeq_epi32(place, inserted)));
    _mm256_storeu_ps(to + i, out);
    place = _mm256_add_epi32(place, eight);
  }
}

}  // namespace

void SlideMediansAvx2(const float* magnitude, int64_t binCount, int64_t count, int64_t halfWidth,
                      float* medians, float* scratch) {
  const int64_t w = halfWidth;
  const int64_t size = 2 * w;
  const int64_t last = binCount - 1;
  auto at = [&](int64_t k) { return magnitude[std::clamp(k, int64_t{0}, last)]; };
  // Two windows, each slide reading one and writing the other; the margins
  // are read (one place beyond either end) but never taken.
  float* current = scratch + kMedianWindowMargin;
  float* next = current + size + 2 * kMedianWindowMargin;
  std::fill(scratch, scratch + VectorMedianScratchFloats(w), 0.0f);
  for (int64_t i = 0; i < size; ++i) current[i] = at(i - w);
  std::sort(current, current + size, [](float a, float b) { return a < b; });
  medians[0] = current[w];
  for (int64_t k = 1; k < count; ++k) {
    Slide(current, next, size, at(k - 1 - w), at(k + w - 1));
    std::swap(current, next);
    medians[k] = current[w];
  }
}

}  // namespace quelo::dsp_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QUELO_FFT_X86_PATHS
