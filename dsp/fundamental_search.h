// The tracking method's search for the drone's fundamental in its range.
//
// Works on the steadiness-weighted spectrum C (complex, bins 0 ... K): the
// slow average of X_k conj(X_prev,k), whose magnitude is the power that
// stays in phase from frame to frame. The peakiness M_k = min(6, |C_k| /
// mean |C| over bins k-8 ... k+8) is level-free; the comb of a candidate
// f is the mean over its harmonics up to `top` (5 kHz, or just below half
// the rate) of M at the better of the two bins around each. The estimate
// is the comb's peak over log-spaced candidates (1/4 bin at the top
// harmonic), refined by a parabola and then by the phase vocoder's
// frequency at the peak bins.
//
// Init allocates; every other call is real-time safe. The per-bin work
// arrays (|C| and M, 2 (K+1) doubles) are the caller's scratch, passed to
// each call: the tracking stage lends a buffer it does not need then.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace quelo {

struct FundamentalEstimate {
  bool found = false;  // a steady harmonic series stands out in the range
  double f0 = 0.0;     // Hz, when found
  double best = 0.0;   // highest comb over the candidates
  double base = 0.0;   // median comb over the candidates
  double here = 0.0;   // comb at the loop's fundamental
};

class FundamentalSearch {
 public:
  // Sized for every range within lowest ... highest fundamental.
  void Init(int64_t binCount, int64_t frameSize, int64_t hop, double sampleRate,
            double highestFundamental);
  // The candidates for a range lo ... hi (Hz).
  void SetRange(double lo, double hi);

  // Comb at one frequency, the peakiness taken only where needed.
  double CombAt(const std::complex<double>* steadySpectrum, double f, double* scratch) const;
  // The full search.
  FundamentalEstimate Estimate(const std::complex<double>* steadySpectrum, double loopF0, double* scratch) const;

  double Top() const { return top_; }
  int64_t CandidateCount() const { return count_; }
  // Candidates Init makes room for, at a geometry.
  static int64_t CandidateCapacity(double sampleRate, int64_t frameSize, double highestFundamental);

 private:
  void TakeMagnitudes(const std::complex<double>* steadySpectrum, double* magnitude) const;
  double Peakiness(const double* magnitude, int64_t k) const;
  template <typename PeakinessAt>
  double Comb(double f, PeakinessAt m) const;
  double RefineByPhase(const std::complex<double>* steadySpectrum, const double* magnitude,
                       const double* peakiness, double f) const;

  int64_t bins_ = 0;  // K + 1
  // The combs read M only up to the bin above `top` (and the phase
  // refinement the one above that): M is taken below peakBins_, |C| below
  // magnitudeBins_ (8 bins more, for the local mean).
  int64_t peakBins_ = 0, magnitudeBins_ = 0;
  double n_ = 0.0, hop_ = 0.0, bw_ = 0.0;
  double top_ = 0.0;
  double lo_ = 0.0, hi_ = 0.0;
  int64_t count_ = 0;
  std::vector<double> candidate_;   // Hz
  mutable std::vector<double> score_;
  mutable std::vector<double> sorted_;  // for the median
};

}  // namespace quelo
