// The suppression step's marking and sliding median on AVX2: eight bins,
// or eight window places, per register. Only called when the processor has
// AVX2 (suppression_steps.h).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cpu/instruction_set.h"
#include "dsp/detail/suppression_steps.h"

#if QUELO_X86_PATHS

QUELO_BEGIN_AVX2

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

// The marks of eight bins. Each lane tries the harmonics of its own range
// (from ... to, as the scalar marking bounds them), all lanes stepping
// through the union of the ranges together; neighbouring bins lie a bin
// apart, so the union is hardly wider than one range.
__m256i MarksOfEight(__m256 frequency, const NarrowBandMarking& m) {
  const __m256d lowest = _mm256_set1_pd(-4.0);
  const __m256d top = _mm256_set1_pd(m.top);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d highest = _mm256_set1_pd(static_cast<double>(m.highest));
  auto clamp = [&](__m256d x) { return _mm256_min_pd(_mm256_max_pd(x, lowest), top); };
  auto bounds = [&](__m128 f, __m128& from, __m128& to) {
    const __m256d fd = _mm256_cvtps_pd(f);
    const __m256d low = _mm256_sub_pd(
        _mm256_floor_pd(clamp(_mm256_mul_pd(_mm256_sub_pd(fd, two), _mm256_set1_pd(m.below)))), one);
    const __m256d high = _mm256_add_pd(
        _mm256_ceil_pd(clamp(_mm256_mul_pd(_mm256_add_pd(fd, two), _mm256_set1_pd(m.above)))), one);
    from = _mm256_cvtpd_ps(_mm256_max_pd(low, one));
    to = _mm256_cvtpd_ps(_mm256_min_pd(high, highest));
  };
  __m128 fromLow, toLow, fromHigh, toHigh;
  bounds(_mm256_castps256_ps128(frequency), fromLow, toLow);
  bounds(_mm256_extractf128_ps(frequency, 1), fromHigh, toHigh);
  const __m256 from = _mm256_set_m128(fromHigh, fromLow);
  const __m256 to = _mm256_set_m128(toHigh, toLow);

  // The first and last harmonic any lane tries.
  __m256 first = _mm256_min_ps(from, _mm256_permute2f128_ps(from, from, 1));
  first = _mm256_min_ps(first, _mm256_shuffle_ps(first, first, _MM_SHUFFLE(1, 0, 3, 2)));
  first = _mm256_min_ps(first, _mm256_shuffle_ps(first, first, _MM_SHUFFLE(2, 3, 0, 1)));
  __m256 last = _mm256_max_ps(to, _mm256_permute2f128_ps(to, to, 1));
  last = _mm256_max_ps(last, _mm256_shuffle_ps(last, last, _MM_SHUFFLE(1, 0, 3, 2)));
  last = _mm256_max_ps(last, _mm256_shuffle_ps(last, last, _MM_SHUFFLE(2, 3, 0, 1)));
  const float end = _mm256_cvtss_f32(last);

  const __m256 fundamental = _mm256_set1_ps(m.fundamental);
  const __m256 factor = _mm256_set1_ps(m.toleranceFactor);
  const __m256 margin = _mm256_set1_ps(2.0f);  // kMinimumBandHalfWidth
  const __m256 magnitudeBits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 near = _mm256_setzero_ps();
  __m256 n = first;
  for (float harmonic = _mm256_cvtss_f32(first); harmonic <= end; harmonic += 1.0f) {
    const __m256 h = _mm256_mul_ps(n, fundamental);
    const __m256 distance = _mm256_and_ps(_mm256_sub_ps(h, frequency), magnitudeBits);
    const __m256 halfWidth =
        _mm256_add_ps(_mm256_and_ps(_mm256_sub_ps(_mm256_mul_ps(factor, h), h), magnitudeBits), margin);
    const __m256 tried = _mm256_and_ps(_mm256_cmp_ps(n, from, _CMP_GE_OQ), _mm256_cmp_ps(n, to, _CMP_LE_OQ));
    near = _mm256_or_ps(near, _mm256_and_ps(tried, _mm256_cmp_ps(distance, halfWidth, _CMP_LT_OQ)));
    n = _mm256_add_ps(n, _mm256_set1_ps(1.0f));
  }
  // 1 keep, 0 near a harmonic.
  return _mm256_andnot_si256(_mm256_castps_si256(near), _mm256_set1_epi32(1));
}

}  // namespace

bool MarkKeptBinsAvx2(const float* trueFrequency, int32_t* keepFlags, int64_t count, const NarrowBandMarking& m) {
  const __m256 largest = _mm256_set1_ps(3.40282347e38f);
  const __m256 magnitudeBits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  auto finite = [&](__m256 f) {
    return _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(f, magnitudeBits), largest, _CMP_LE_OQ)) == 0xff;
  };
  int64_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256 f = _mm256_loadu_ps(trueFrequency + k);
    if (!finite(f)) return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keepFlags + k), MarksOfEight(f, m));
  }
  if (k < count) {
    // The last bins padded with zeros, whose marks are dropped.
    alignas(32) float rest[8] = {};
    alignas(32) int32_t flags[8];
    std::copy(trueFrequency + k, trueFrequency + count, rest);
    const __m256 f = _mm256_load_ps(rest);
    if (!finite(f)) return false;
    _mm256_store_si256(reinterpret_cast<__m256i*>(flags), MarksOfEight(f, m));
    std::copy(flags, flags + (count - k), keepFlags + k);
  }
  return true;
}

namespace {

// The scalar step's sorted window, slid one bin at a time; exact for any
// magnitudes but NaN.
void SlideSortedWindow(const float* magnitude, int64_t binCount, int64_t count, int64_t halfWidth,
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

__m256 LowestOfLanes(__m256 x) {
  x = _mm256_min_ps(x, _mm256_permute2f128_ps(x, x, 1));
  x = _mm256_min_ps(x, _mm256_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_min_ps(x, _mm256_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
}

__m256 HighestOfLanes(__m256 x) {
  x = _mm256_max_ps(x, _mm256_permute2f128_ps(x, x, 1));
  x = _mm256_max_ps(x, _mm256_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_max_ps(x, _mm256_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
}

// The median of the window (size values, a multiple of 8) given the
// previous window's median m, in every lane. The windows differ by one
// value, so m's place moves by at most one: with `below` values under m and
// `notAbove` at most m, the median is m while below <= w < notAbove, the
// highest value under m when below > w, else the lowest value above m.
// Every value is at least +0, so 0 stands for "none under m".
__m256 NextMedian(const float* window, int64_t size, __m256 m, __m256i place) {
  const __m256 infinity = _mm256_set1_ps(__builtin_inff());
  __m256i below0 = _mm256_setzero_si256(), below1 = below0;        // values under m
  __m256i notAbove0 = _mm256_setzero_si256(), notAbove1 = below0;  // values at most m
  __m256 under0 = _mm256_setzero_ps(), under1 = under0;            // the highest under m
  __m256 over0 = infinity, over1 = infinity;                       // the lowest above m
  auto count = [&](__m256 v, __m256i& below, __m256i& notAbove, __m256& under, __m256& over) {
    const __m256 less = _mm256_cmp_ps(v, m, _CMP_LT_OQ);
    const __m256 notMore = _mm256_cmp_ps(v, m, _CMP_LE_OQ);
    below = _mm256_sub_epi32(below, _mm256_castps_si256(less));
    notAbove = _mm256_sub_epi32(notAbove, _mm256_castps_si256(notMore));
    under = _mm256_max_ps(under, _mm256_and_ps(less, v));
    over = _mm256_min_ps(over, _mm256_blendv_ps(v, infinity, notMore));
  };
  // Two sets of sums, so that consecutive registers do not wait on each other.
  int64_t i = 0;
  for (; i + 16 <= size; i += 16) {
    count(_mm256_loadu_ps(window + i), below0, notAbove0, under0, over0);
    count(_mm256_loadu_ps(window + i + 8), below1, notAbove1, under1, over1);
  }
  if (i < size) count(_mm256_loadu_ps(window + i), below0, notAbove0, under0, over0);
  const __m256i belowAll = SumOfLanes(_mm256_add_epi32(below0, below1));
  const __m256i notAboveAll = SumOfLanes(_mm256_add_epi32(notAbove0, notAbove1));
  const __m256 highestUnder = HighestOfLanes(_mm256_max_ps(under0, under1));
  const __m256 lowestOver = LowestOfLanes(_mm256_min_ps(over0, over1));
  const __m256 kept = _mm256_blendv_ps(lowestOver, m, _mm256_castsi256_ps(_mm256_cmpgt_epi32(notAboveAll, place)));
  return _mm256_blendv_ps(kept, highestUnder, _mm256_castsi256_ps(_mm256_cmpgt_epi32(belowAll, place)));
}

// The median of each window from the last one's, for magnitudes that are
// all +0 or above and whose windows need no clamping at the top (count + w
// - 1 <= binCount). Windows are read where they lie, the first w from a
// copy that repeats bin 0 below; the bins are taken as two halves side by
// side, whose steps do not wait on each other.
void TrackMedians(const float* magnitude, int64_t count, int64_t w, float* medians, float* scratch) {
  const int64_t size = 2 * w;
  float* clampedStart = scratch;           // bins -w ... 2w-1, bin 0 repeated below
  float* firstWindow = scratch + 3 * w;    // 2w
  // The first min(w, count) windows reach bin count + w - 2 at most.
  const int64_t copied = std::min(3 * w, count + 2 * w - 1);
  for (int64_t i = 0; i < copied; ++i) clampedStart[i] = magnitude[std::max(i - w, int64_t{0})];
  auto window = [&](int64_t k) { return k < w ? clampedStart + k : magnitude + (k - w); };

  const int64_t start[3] = {0, count / 2, count};
  __m256 median[2];
  for (int half = 0; half < 2; ++half) {
    std::copy(window(start[half]), window(start[half]) + size, firstWindow);
    std::nth_element(firstWindow, firstWindow + w, firstWindow + size);
    median[half] = _mm256_set1_ps(firstWindow[w]);
    medians[start[half]] = firstWindow[w];
  }
  const __m256i place = _mm256_set1_epi32(static_cast<int32_t>(w));
  for (int64_t step = 1; start[1] + step < count; ++step) {
    for (int half = 0; half < 2; ++half) {
      const int64_t k = start[half] + step;
      if (k >= start[half + 1]) continue;
      median[half] = NextMedian(window(k), size, median[half], place);
      medians[k] = _mm256_cvtss_f32(median[half]);
    }
  }
}

// Whether every value has its sign bit clear (NaN with a clear sign bit
// counts, but the caller has excluded NaN).
bool NoneNegative(const float* values, int64_t n) {
  int64_t i = 0;
  int signs = 0;
  for (; i + 8 <= n; i += 8) signs |= _mm256_movemask_ps(_mm256_loadu_ps(values + i));
  for (; i < n; ++i) signs |= std::signbit(values[i]) ? 1 : 0;
  return signs == 0;
}

}  // namespace

// With every magnitude +0 or above, equal values have equal bits, so the
// median's bits follow from the window's values alone and any exact method
// gives the sorted window's: the cheaper tracking serves. Otherwise (-0
// beside +0, whose places differ in the sorted window) the sorted window.
void SlideMediansAvx2(const float* magnitude, int64_t binCount, int64_t count, int64_t halfWidth,
                      float* medians, float* scratch) {
  const int64_t read = std::min(binCount, count + halfWidth - 1);
  if (count >= 2 && count + halfWidth - 1 <= binCount && NoneNegative(magnitude, read)) {
    TrackMedians(magnitude, count, halfWidth, medians, scratch);
  } else {
    SlideSortedWindow(magnitude, binCount, count, halfWidth, medians, scratch);
  }
}

}  // namespace quelo::dsp_detail

QUELO_END_AVX2

#endif  // QUELO_X86_PATHS
