// The tracking stage's SSE2 path: two doubles per register.
#include "cpu/instruction_set.h"
#include "dsp/tracking/detail/tracking_kernels.h"

#if QUELO_X86_PATHS

#include "dsp/detail/lanes_sse2.h"
#include "dsp/tracking/detail/comb_lanes.h"
#include "dsp/tracking/detail/energy_sums.h"
#include "dsp/tracking/detail/lobe_lanes.h"
#include "dsp/tracking/detail/peakiness_lanes.h"

namespace quelo::tracking_detail {
namespace {
// Being in an unnamed namespace, the tag makes Lanes a type of this unit alone, so the templates
// instantiated on it can't be merged at link time with another unit's.
struct UnitTag {};
using Lanes = dsp_detail::Sse2Lanes<UnitTag>;
}  // namespace

void HannLobeSse2(const HannLobeTerms& t, double d0, std::complex<double>* lobe) {
  HannLobeOnLanes<Lanes>(t, HannLobeAnglesOnLanes<Lanes>(d0, t.n), lobe);
}

// Lanes 0, 1 in the first register of each pair, 2, 3 in the second.
// re = pr gr - pi gi as pr gr + (-(pi gi)), which rounds the same.
void AddProductsSse2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count) {
  // _mm_set_pd takes the high lane first, so the -0.0 sits in lane 0: the xor below flips the sign
  // of pi gi and leaves pi gr as it is.
  const __m128d pr = _mm_set1_pd(p.real()), pi = _mm_set1_pd(p.imag()), negateLow = _mm_set_pd(0.0, -0.0);
  auto* o = reinterpret_cast<double*>(out);
  const auto* gd = reinterpret_cast<const double*>(g);
  for (int64_t i = 0; i < count; ++i) {
    const __m128d gi = _mm_loadu_pd(gd + 2 * i);        // gr gi
    const __m128d swapped = _mm_shuffle_pd(gi, gi, 1);  // gi gr
    const __m128d product = _mm_add_pd(_mm_mul_pd(pr, gi), _mm_xor_pd(_mm_mul_pd(pi, swapped), negateLow));
    _mm_storeu_pd(o + 2 * i, _mm_add_pd(_mm_loadu_pd(o + 2 * i), product));
  }
}

// terms needs room for harmonics rounded up to a whole step, not just for harmonics entries.
void CombTermsSse2(const CombArrays& a, double f, int64_t harmonics, double* terms) {
  CombTermsOnLanes<Lanes>(a, f, harmonics, terms);
}

// With two bins per step an odd range leaves its last bin to the caller: first 8, last 13 takes
// bins 8 to 11 and returns 12.
int64_t PeakinessSse2(const double* magnitude, double* peakiness, int64_t first, int64_t last) {
  return PeakinessOnLanes<Lanes>(magnitude, peakiness, first, last);
}

// Keeps four running sums per quantity, two registers of two, so each lane adds the same bins in
// the same order as the AVX2 path's single register.
EnergySums EnergySumsSse2(const float* steady, const float* transient, const uint8_t* near, int64_t bins) {
  __m128d total[2] = {_mm_setzero_pd(), _mm_setzero_pd()}, far[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  __m128d transientFar[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
  int64_t k = 1;
  // Starts past bin 0 and stops short of bin bins - 1: with 10 bins it takes 1 to 4 and 5 to 8,
  // then leaves k at 9.
  for (; k + kEnergyLanes <= bins - 1; k += kEnergyLanes) {
    const __m128 t4 = _mm_loadu_ps(transient + k), s4 = _mm_loadu_ps(steady + k);
    // _mm_cvtps_pd widens only the two low floats, so the upper pair is first moved down.
    const __m128 tHalves[2] = {t4, _mm_movehl_ps(t4, t4)}, sHalves[2] = {s4, _mm_movehl_ps(s4, s4)};
    for (int h = 0; h < 2; ++h) {
      const __m128d t = _mm_cvtps_pd(tHalves[h]);
      const __m128d full = _mm_add_pd(_mm_cvtps_pd(sHalves[h]), t);
      const __m128d full2 = _mm_mul_pd(full, full);
      // All bits set marks a near bin; andnot then adds zero to the far sums for it and the full
      // square otherwise.
      const int64_t low = near[k + 2 * h] != 0 ? -1 : 0, high = near[k + 2 * h + 1] != 0 ? -1 : 0;
      const __m128d isNear = _mm_castsi128_pd(_mm_set_epi64x(high, low));
      total[h] = _mm_add_pd(total[h], full2);
      far[h] = _mm_add_pd(far[h], _mm_andnot_pd(isNear, full2));
      transientFar[h] = _mm_add_pd(transientFar[h], _mm_andnot_pd(isNear, _mm_mul_pd(t, t)));
    }
  }
  double totals[kEnergyLanes], fars[kEnergyLanes], transientFars[kEnergyLanes];
  for (int h = 0; h < 2; ++h) {
    _mm_storeu_pd(totals + 2 * h, total[h]);
    _mm_storeu_pd(fars + 2 * h, far[h]);
    _mm_storeu_pd(transientFars + 2 * h, transientFar[h]);
  }
  return FinishEnergySums(steady, transient, near, k, bins, totals, fars, transientFars);
}

}  // namespace quelo::tracking_detail

#endif  // QUELO_X86_PATHS
