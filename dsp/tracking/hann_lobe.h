// The periodic Hann window's transform near one of its lobes.
//
// For a complex exponential at nu bins, the frame's FFT holds, in bin k,
// amplitude * W(nu - k), W(delta) = sum_i w(i) exp(i 2 pi delta i / N) for
// the periodic Hann window w of N points. HannLobe gives W scaled to 1 at
// its centre (W * 2/N) for the 15 bins k = round(nu) - 7 ... round(nu) + 7,
// from the lobe centre's offset d0 = nu - round(nu) in [-1/2, 1/2].
// One sine and cosine per lobe; the rest is table work.
// Real-time safe; the table is built once. Every path gives the same bits:
// the vector paths apply the scalar one's IEEE operations lane by lane.
#pragma once

#include <complex>
#include <cstdint>

#include "cpu/instruction_set.h"
#include "dsp/tracking/detail/hann_lobe_terms.h"  // the span and the terms the vector paths read

namespace quelo {

class HannLobeTable {
 public:
  explicit HannLobeTable(int64_t frameSize = 8);

  // lobe[j + 7] = W(d0 - j) * 2/N, j = -7 ... 7. The path's vector lanes
  // take several offsets at once; it must be one this machine has
  // (InstructionSetIsAvailable), as the caller checks once.
  void Lobe(double d0, std::complex<double>* lobe, InstructionSet path = InstructionSet::kScalar) const;

 private:
  static constexpr int kDirichletHalfSpan = HannLobeTerms::kDirichletHalfSpan;  // D at d0 - j', j' = -8 ... 8
  HannLobeAngles AnglesOf(double d0) const;
  void ScalarLobe(const HannLobeAngles& a, std::complex<double>* lobe) const;

  double n_ = 8.0;
  std::complex<double> turn_[2 * kDirichletHalfSpan + 1];  // exp(i pi j' / N)
  double cos_[2 * kDirichletHalfSpan + 1];                  // cos(pi j' / N)
  double sin_[2 * kDirichletHalfSpan + 1];                  // sin(pi j' / N)
  HannLobeTerms terms_;
};

}  // namespace quelo
