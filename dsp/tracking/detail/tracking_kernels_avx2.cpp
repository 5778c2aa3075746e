// The tracking stage's AVX2 path: four doubles per register. Only called
// when the processor has AVX2. Everything this unit instantiates carries
// its private tag, so no other unit links against code compiled for AVX2;
// fused multiply-add stays off, as on the other paths.
#include <cstring>

#include "cpu/instruction_set.h"
#include "dsp/tracking/detail/tracking_kernels.h"

#if QUELO_X86_PATHS

QUELO_BEGIN_AVX2

#include "dsp/detail/lanes_avx2.h"
#include "dsp/tracking/detail/comb_lanes.h"
#include "dsp/tracking/detail/energy_sums.h"
#include "dsp/tracking/detail/lobe_lanes.h"
#include "dsp/tracking/detail/peakiness_lanes.h"

namespace quelo::tracking_detail {
namespace {
struct UnitTag {};
using Lanes = dsp_detail::Avx2Lanes<UnitTag>;
}  // namespace

void HannLobeAvx2(const HannLobeTerms& t, double d0, std::complex<double>* lobe) {
  HannLobeOnLanes<Lanes>(t, HannLobeAnglesOnLanes<Lanes>(d0, t.n), lobe);
}

void AddProductsAvx2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count) {
  const __m256d pr = _mm256_set1_pd(p.real()), pi = _mm256_set1_pd(p.imag());
  auto* o = reinterpret_cast<double*>(out);
  const auto* gd = reinterpret_cast<const double*>(g);
  int64_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m256d g2 = _mm256_loadu_pd(gd + 2 * i);         // two bins: gr gi gr gi
    const __m256d swapped = _mm256_permute_pd(g2, 0b0101);  // gi gr gi gr
    // Even lanes pr gr - pi gi, odd ones pr gi + pi gr.
    const __m256d product = _mm256_addsub_pd(_mm256_mul_pd(pr, g2), _mm256_mul_pd(pi, swapped));
    _mm256_storeu_pd(o + 2 * i, _mm256_add_pd(_mm256_loadu_pd(o + 2 * i), product));
  }
  if (i < count) {
    const __m128d g1 = _mm_loadu_pd(gd + 2 * i);
    const __m128d swapped = _mm_permute_pd(g1, 0b01);
    const __m128d product =
        _mm_addsub_pd(_mm_mul_pd(_mm256_castpd256_pd128(pr), g1), _mm_mul_pd(_mm256_castpd256_pd128(pi), swapped));
    _mm_storeu_pd(o + 2 * i, _mm_add_pd(_mm_loadu_pd(o + 2 * i), product));
  }
}

void CombTermsAvx2(const CombArrays& a, double f, int64_t harmonics, double* terms) {
  CombTermsOnLanes<Lanes>(a, f, harmonics, terms);
}

int64_t PeakinessAvx2(const double* magnitude, double* peakiness, int64_t first, int64_t last) {
  return PeakinessOnLanes<Lanes>(magnitude, peakiness, first, last);
}

EnergySums EnergySumsAvx2(const float* steady, const float* transient, const uint8_t* near, int64_t bins) {
  __m256d total = _mm256_setzero_pd(), far = _mm256_setzero_pd(), transientFar = _mm256_setzero_pd();
  int64_t k = 1;
  for (; k + kEnergyLanes <= bins - 1; k += kEnergyLanes) {
    const __m256d t = _mm256_cvtps_pd(_mm_loadu_ps(transient + k));
    const __m256d full = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(steady + k)), t);
    const __m256d full2 = _mm256_mul_pd(full, full);
    int32_t flags;
    std::memcpy(&flags, near + k, sizeof(flags));
    const __m256i wide = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(flags));
    const __m256d isNear = _mm256_castsi256_pd(_mm256_cmpgt_epi64(wide, _mm256_setzero_si256()));
    total = _mm256_add_pd(total, full2);
    far = _mm256_add_pd(far, _mm256_andnot_pd(isNear, full2));
    transientFar = _mm256_add_pd(transientFar, _mm256_andnot_pd(isNear, _mm256_mul_pd(t, t)));
  }
  double totals[kEnergyLanes], fars[kEnergyLanes], transientFars[kEnergyLanes];
  _mm256_storeu_pd(totals, total);
  _mm256_storeu_pd(fars, far);
  _mm256_storeu_pd(transientFars, transientFar);
  return FinishEnergySums(steady, transient, near, k, bins, totals, fars, transientFars);
}

}  // namespace quelo::tracking_detail

QUELO_END_AVX2

#endif  // QUELO_X86_PATHS
