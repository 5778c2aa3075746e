// The tracking stage's vector paths (dsp/tracking/detail/*_sse2.cpp and
// *_avx2.cpp), behind the calls that choose among them. The SSE2 and AVX2
// entries exist on x86-64 builds only (fft/detail/simd_support.h); they
// may only be called where InstructionSetIsAvailable says so.
#pragma once

#include <complex>

#include "dsp/tracking/hann_lobe.h"

namespace quelo::tracking_detail {

void HannLobeSse2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe);
void HannLobeAvx2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe);

}  // namespace quelo::tracking_detail
