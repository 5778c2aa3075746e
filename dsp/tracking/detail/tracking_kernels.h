// The tracking stage's vector paths (dsp/tracking/detail/*_sse2.cpp and
// *_avx2.cpp), behind the calls that choose among them. The SSE2 and AVX2
// entries exist on x86-64 builds only (QUELO_X86_PATHS, cpu/instruction_set.h); they
// may only be called where InstructionSetIsAvailable says so.
#pragma once

#include <complex>
#include <cstdint>

#include "dsp/tracking/detail/hann_lobe_terms.h"

namespace quelo::tracking_detail {

// HannLobeTable::Lobe at offset d0 (dsp/tracking/detail/lobe_lanes.h).
void HannLobeSse2(const HannLobeTerms& t, double d0, std::complex<double>* lobe);
void HannLobeAvx2(const HannLobeTerms& t, double d0, std::complex<double>* lobe);
// out[i] += p g[i] for i < count, the product as tracking::Mul writes it
// out: the same bits as the scalar loop. No aliasing.
void AddProductsSse2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count);
void AddProductsAvx2(std::complex<double> p, const std::complex<double>* g, std::complex<double>* out, int64_t count);
// The search's comb terms (dsp/tracking/detail/comb_lanes.h).
struct CombArrays {
  const double* peakiness;   // M per bin, below the bin above the search's top
  const double* line;        // the line frequency per bin, in bins
  const double* matchTable;  // exp(-d^2 / 2) at table point i (d = i / steps per width), matchPoints + 1 entries
  double matchPoints;        // x below this reads the table (its entries less one)
  double matchScale;         // table points per bin
  double binWidth;           // Hz
};

// The most terms a call writes (the harmonics rounded up to whole steps).
inline constexpr int64_t kCombTermsMax = 256;

void CombTermsSse2(const CombArrays& a, double f, int64_t harmonics, double* terms);
void CombTermsAvx2(const CombArrays& a, double f, int64_t harmonics, double* terms);
// The search's peakiness (dsp/tracking/detail/peakiness_lanes.h).
int64_t PeakinessSse2(const double* magnitude, double* peakiness, int64_t first, int64_t last);
int64_t PeakinessAvx2(const double* magnitude, double* peakiness, int64_t first, int64_t last);

}  // namespace quelo::tracking_detail
