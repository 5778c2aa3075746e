// The tracking method's search for the drone's fundamental in its range.
//
// Works on the steadiness-weighted spectrum C (complex, bins 0 ... K): the
// slow average of X_k conj(X_prev,k), whose magnitude is the power that
// stays in phase from frame to frame and whose angle is that power's mean
// phase advance per hop, so its frequency. The peakiness M_k = min(6,
// |C_k| / mean |C| over bins k-8 ... k+8) is level-free; the comb of a
// candidate f is the mean over its harmonics n up to `top` (5 kHz, or
// just below half the rate) of M at the better of the two bins around n f,
// each weighted (SearchRule::lineWidth) by how well the frequency of the
// steady line in that bin matches n f. A drone's lines lie at n f to a
// small part of a bin; speech, notes and noise that merely fall into the
// bins do not, so the match keeps a drone's comb under dense speech where
// magnitudes alone do not. The estimate is the comb's peak over log-spaced
// candidates (1/4 bin at the top harmonic), refined by a parabola and then
// by the phase vocoder's frequency at the peak bins. A peak whose matched
// lines lie only at every q-th harmonic (q = 2, 3, ...) is a series at that
// multiple (a note's harmonics), not a drone in the range, and so is one
// whose lines stop by the 8th harmonic: neither is an estimate.
//
// Init allocates; every other call is real-time safe. The per-bin work
// arrays (|C| and M, 2 (K+1) doubles) are the caller's scratch, passed to
// each call: the tracking stage lends a buffer it does not need then. The
// line frequencies (PeakBins doubles) are the search's own, from Init.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"

namespace quelo {

// How the search decides and how the loop acts on it. kLineSearchRule is
// the method's; kReferenceSearchRule is the design reference's
// (magnitudes only), kept so that the port can still be checked against
// the reference's recorded output.
struct SearchRule {
  double lineWidth;    // bins: Gaussian width of a harmonic's match to its bin's line frequency; 0: no match
  double peakMin;      // the best comb at least this
  double peakRatio;    // and this times the median comb
  double wholeSeries;  // least share of the other harmonics' match against every q-th's (q >= 2); 0: no test
  double upperShare;   // least share of the match above the 8th harmonic against the first 8's; 0: no test
  double combMin;      // comb at the loop's fundamental that lets harmonics be admitted
  double jumpRatio;    // best over the comb at the loop's fundamental that moves a loop holding a drone
  bool acquireOnOne;   // a loop holding no drone jumps to one estimate (else to two that agree)
  bool edgeIsNoEstimate;  // a comb peaking at an edge of the range gives no estimate
  bool holdWhilePassing;  // a held loop moves only once its series has stopped passing (else: by jumpRatio)
};

// Under dense speech a drone's matched comb is about 1 to 3 at its
// fundamental and 0.1 to 0.4 elsewhere; drone-free speech stays below 1.4,
// drone-free music's coincidences of notes 1.0 to 1.9, at every 3rd
// harmonic (the whole-series test) or where a held drone's comb is at
// least a third of theirs. A sustained note whose harmonics end by the 8th
// shows its upper ones at 0.1 of its lower ones at most, a drone under
// speech at 0.1 to 0.3 in one search of twenty and about 1 in most. The
// matched estimate is sharp enough to be
// taken at once while no drone is held: a jump alone admits nothing (the
// harmonics' own coherence does), and it saves the 4 frames of waiting
// for a second estimate.
inline constexpr SearchRule kLineSearchRule{0.15, 1.0, 3.0, 0.5, 0.12, 0.3, 3.0, true, true, true};
inline constexpr SearchRule kReferenceSearchRule{0.0, 3.5, 2.5, 0.0, 0.0, 2.0, 1.5, false, false, false};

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
  void SetRule(const SearchRule& rule);
  // The fast frame path's instruction set (kScalar, the default: the
  // reference's arithmetic), one InstructionSetIsAvailable accepts. The vector
  // paths take the line frequencies' phases with the frame path's vector
  // arc tangent (within rounding of libm's), the peakiness and the combs'
  // terms in lanes (the same bits). Real-time safe.
  void SetFramePath(InstructionSet path) { path_ = path; }

  // Comb at one frequency, the peakiness taken only where needed.
  double CombAt(const std::complex<double>* steadySpectrum, double f, double* scratch) const;
  // The full search.
  FundamentalEstimate Estimate(const std::complex<double>* steadySpectrum, double loopF0, double* scratch) const;

  double Top() const { return top_; }
  int64_t CandidateCount() const { return count_; }
  // Bins whose peakiness (and line frequency) the combs read, at a geometry.
  static int64_t PeakBins(int64_t binCount, int64_t frameSize, double sampleRate);
  // The bins a call works on: it reads the steady spectrum's [0, n) (the
  // rest only tested for all zero) and writes the scratch's doubles [0, n)
  // and [K+1, K+1+n).
  int64_t WorkBins() const { return magnitudeBins_; }
  // Candidates Init makes room for, at a geometry.
  static int64_t CandidateCapacity(double sampleRate, int64_t frameSize, double highestFundamental);

 private:
  void TakeMagnitudes(const std::complex<double>* steadySpectrum, double* magnitude) const;
  double Peakiness(const double* magnitude, int64_t k) const;
  void TakePeakiness(const double* magnitude, double* peakiness) const;               // below peakBins_, on path_
  double LineFrequency(const std::complex<double>* steadySpectrum, int64_t k) const;  // in bins
  void TakeLineFrequencies(const std::complex<double>* steadySpectrum) const;         // line_, on path_
  double Match(double line, double nu) const;
  template <typename PeakinessAt, typename FrequencyAt>
  double Comb(double f, PeakinessAt m, FrequencyAt line) const;
  double CombOfArrays(double f, const double* peakiness) const;  // Comb over peakiness and line_, on path_
  double WholeSeriesShare(double f, const double* peakiness) const;
  double UpperShare(double f, const double* peakiness) const;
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
  mutable std::vector<double> line_;    // per bin below peakBins_: the frequency of its steady line, in bins
  InstructionSet path_ = InstructionSet::kScalar;
  static constexpr int64_t kMatchSteps = 32;                  // table points per line width
  static constexpr int64_t kMatchPoints = 4 * kMatchSteps + 1;  // up to 4 widths
  std::array<double, kMatchPoints> matchTable_{};
  SearchRule rule_ = kLineSearchRule;
  double matchScale_ = static_cast<double>(kMatchSteps) / kLineSearchRule.lineWidth;  // table points per bin
};

}  // namespace quelo
