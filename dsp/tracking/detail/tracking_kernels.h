// The tracking stage's vector paths (dsp/tracking/detail/*_sse2.cpp and
// *_avx2.cpp), behind the calls that choose among them. The SSE2 and AVX2
// entries exist on x86-64 builds only (fft/detail/simd_support.h); they
// may only be called where InstructionSetIsAvailable says so.
#pragma once

#include <complex>
#include <cstdint>

#include "dsp/tracking/hann_lobe.h"

namespace quelo::tracking_detail {

void HannLobeSse2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe);
void HannLobeAvx2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe);
// out[i] += p g[i] for i < count, the product as tracking::Mul writes it
// out: the same bits as the scalar loop. No aliasing.
void AddProductsSse2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count);
void AddProductsAvx2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count);
// The search's peakiness (dsp/tracking/detail/peakiness_lanes.h).
int64_t PeakinessSse2(const double* magnitude, double* peakiness, int64_t first, int64_t last);
int64_t PeakinessAvx2(const double* magnitude, double* peakiness, int64_t first, int64_t last);

}  // namespace quelo::tracking_detail
