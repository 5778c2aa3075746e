#include "dsp/tracking/fundamental_search.h"

#include <algorithm>
#include <cmath>

#include "cpu/instruction_set.h"
#include "dsp/detail/frame_kernels.h"
#include "dsp/tracking/detail/peakiness_lanes.h"
#include "dsp/tracking/detail/tracking_kernels.h"
#include "dsp/tracking/tracking_constants.h"

namespace quelo {

namespace {

using tracking::kSearchTop;  // harmonics used by the search (Hz)
using tracking::kTwoPi;
constexpr double kPi = 3.141592653589793;
using tracking_detail::kPeakinessCap;                            // one strong line must not dominate the comb
constexpr int64_t kLocalHalf = tracking_detail::kPeakinessHalf;  // local mean over +-8 bins
constexpr double kDivisorShare = 0.7;   // a sub-multiple scoring this share of the best wins
constexpr double kPhaseWeightMin = 2.0; // peak bins used by the phase refinement

double WrapPi(double x) {
  // (x + pi) mod 2 pi - pi, the modulo taking the sign of the divisor.
  double r = std::fmod(x + kPi, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  return r - kPi;
}

}  // namespace
void FundamentalSearch::Init(int64_t binCount, int64_t frameSize, int64_t hop, double sampleRate,
                             double highestFundamental) {
  bins_ = binCount;
  n_ = static_cast<double>(frameSize);
  hop_ = static_cast<double>(hop);
  bw_ = sampleRate / n_;
  top_ = std::min(kSearchTop, 0.5 * sampleRate - 2.0 * bw_);
  peakBins_ = PeakBins(binCount, frameSize, sampleRate);
  magnitudeBins_ = std::min(bins_, peakBins_ + kLocalHalf);
  const auto capacity = static_cast<size_t>(CandidateCapacity(sampleRate, frameSize, highestFundamental));
  candidate_.assign(capacity, 0.0);
  score_.assign(capacity, 0.0);
  sorted_.assign(capacity, 0.0);
  line_.assign(static_cast<size_t>(peakBins_), 0.0);
  for (int64_t i = 0; i < kMatchPoints; ++i) {
    const double d = static_cast<double>(i) / kMatchSteps;
    matchTable_[i] = std::exp(-0.5 * d * d);
  }
}

// Two bins of margin beyond the highest bin read, for the rounding of n f.
int64_t FundamentalSearch::PeakBins(int64_t binCount, int64_t frameSize, double sampleRate) {
  const double bw = sampleRate / static_cast<double>(frameSize);
  const double top = std::min(kSearchTop, 0.5 * sampleRate - 2.0 * bw);
  const auto topBin = static_cast<int64_t>(std::floor(std::max(top, 0.0) / bw));
  return std::min(binCount, topBin + 4);
}

// The relative step bw / (4 max(hi, top)) is finest for the highest range
// edge; two candidates of margin absorb the rounding of the range edges.
int64_t FundamentalSearch::CandidateCapacity(double sampleRate, int64_t frameSize, double highestFundamental) {
  const double bw = sampleRate / static_cast<double>(frameSize);
  const double top = std::min(kSearchTop, 0.5 * sampleRate - 2.0 * bw);
  const double hi = highestFundamental * 1.025;
  const double step = bw / (4.0 * std::max(1.0, top / hi));
  return static_cast<int64_t>(std::ceil(std::log(1.025 / 0.975) / std::log1p(step / hi))) + 3;
}

void FundamentalSearch::SetRule(const SearchRule& rule) {
  rule_ = rule;
  matchScale_ = rule.lineWidth > 0.0 ? static_cast<double>(kMatchSteps) / rule.lineWidth : 0.0;
}

void FundamentalSearch::SetRange(double lo, double hi) {
  lo_ = lo;
  hi_ = hi;
  const double step = bw_ / (4.0 * std::max(1.0, top_ / hi));
  int64_t nc = static_cast<int64_t>(std::ceil(std::log(hi / lo) / std::log1p(step / hi))) + 1;
  count_ = std::clamp<int64_t>(nc, 1, static_cast<int64_t>(candidate_.size()));
  const double last = static_cast<double>(std::max<int64_t>(1, count_ - 1));
  for (int64_t j = 0; j < count_; ++j) {
    candidate_[j] = lo * std::pow(hi / lo, static_cast<double>(j) / last);
  }
}

void FundamentalSearch::TakeMagnitudes(const std::complex<double>* c, double* magnitude) const {
  for (int64_t k = 0; k < magnitudeBins_; ++k) magnitude[k] = std::sqrt(c[k].real() * c[k].real() + c[k].imag() * c[k].imag());
}

// The bin plus the deviation of its line's mean phase advance per hop from
// the bin's own (hop = N/3: unambiguous within 1.5 bins).
double FundamentalSearch::LineFrequency(const std::complex<double>* c, int64_t k) const {
  const double kd = static_cast<double>(k);
  return kd + WrapPi(std::atan2(c[k].imag(), c[k].real()) - kd * kTwoPi * hop_ / n_) * n_ / (kTwoPi * hop_);
}

// LineFrequency of every bin below peakBins_: the reference's own calls on
// the scalar path, the arc tangents in vector lanes on the others.
void FundamentalSearch::TakeLineFrequencies(const std::complex<double>* c) const {
  if (path_ == InstructionSet::kScalar) {
    for (int64_t k = 0; k < peakBins_; ++k) line_[k] = LineFrequency(c, k);
    return;
  }
  // The arguments apart, a block of bins at a time on the stack.
  constexpr int64_t kBlock = 64;
  for (int64_t first = 0; first < peakBins_; first += kBlock) {
    const int64_t count = std::min(kBlock, peakBins_ - first);
    double y[kBlock], x[kBlock];
    for (int64_t i = 0; i < count; ++i) {
      y[i] = c[first + i].imag();
      x[i] = c[first + i].real();
    }
    Atan2OnPath(path_, y, x, line_.data() + first, count);
  }
  // The wrap by a rounded count of turns instead of the exact remainder:
  // within a few ulp of the deviation, at a fraction of the cost.
  for (int64_t k = 0; k < peakBins_; ++k) {
    const double kd = static_cast<double>(k);
    const double shifted = line_[k] - kd * kTwoPi * hop_ / n_ + kPi;
    const double wrapped = shifted - kTwoPi * std::floor(shifted / kTwoPi) - kPi;
    line_[k] = kd + wrapped * n_ / (kTwoPi * hop_);
  }
}

// exp(-d^2 / 2) at d = |line - nu| / lineWidth, from a table over d < 4
// (linear between its points, within 2e-4; 0 beyond, where it is below
// 4e-4): the combs take it thousands of times per search.
double FundamentalSearch::Match(double line, double nu) const {
  if (rule_.lineWidth <= 0.0) return 1.0;
  const double x = std::fabs(line - nu) * matchScale_;
  if (!(x < kMatchPoints - 1)) return 0.0;
  const auto i = static_cast<int64_t>(x);
  const double t = x - static_cast<double>(i);
  return matchTable_[i] + t * (matchTable_[i + 1] - matchTable_[i]);
}

double FundamentalSearch::Peakiness(const double* magnitude, int64_t k) const {
  const int64_t first = std::max<int64_t>(0, k - kLocalHalf);
  const int64_t last = std::min<int64_t>(bins_ - 1, k + kLocalHalf);
  constexpr double kShare = 1.0 / static_cast<double>(2 * kLocalHalf + 1);
  double local = 0.0;
  for (int64_t j = first; j <= last; ++j) local += magnitude[j] * kShare;
  return std::min(magnitude[k] / (local + 1e-300), kPeakinessCap);
}

// Peakiness of every bin below peakBins_; on a vector path the bins whose
// local window lies whole within the spectrum several at a time, with the
// same bits.
void FundamentalSearch::TakePeakiness(const double* magnitude, double* peakiness) const {
  int64_t k = 0;
#if QUELO_X86_PATHS
  if (path_ != InstructionSet::kScalar) {
    const int64_t first = std::min(kLocalHalf, peakBins_);
    const int64_t last = std::max(first, std::min(peakBins_, bins_ - kLocalHalf));
    for (; k < first; ++k) peakiness[k] = Peakiness(magnitude, k);
    k = path_ == InstructionSet::kAvx2 ? tracking_detail::PeakinessAvx2(magnitude, peakiness, first, last)
                                       : tracking_detail::PeakinessSse2(magnitude, peakiness, first, last);
  }
#endif
  for (; k < peakBins_; ++k) peakiness[k] = Peakiness(magnitude, k);
}

template <typename PeakinessAt, typename FrequencyAt>
double FundamentalSearch::Comb(double f, PeakinessAt m, FrequencyAt line) const {
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  if (harmonics < 1) return 0.0;
  double sum = 0.0;
  for (int64_t n = 1; n <= harmonics; ++n) {
    const double nu = static_cast<double>(n) * f / bw_;
    const auto k = static_cast<int64_t>(std::floor(nu));
    if (rule_.lineWidth > 0.0) {
      sum += std::max(m(k) * Match(line(k), nu), m(k + 1) * Match(line(k + 1), nu));
    } else {
      sum += std::max(m(k), m(k + 1));
    }
  }
  return sum / static_cast<double>(harmonics);
}

// Comb over the peakiness and line_ arrays; on a vector path several
// harmonics' terms at a time, with the same bits, added in order.
double FundamentalSearch::CombOfArrays(double f, const double* peakiness) const {
#if QUELO_X86_PATHS
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  if (path_ != InstructionSet::kScalar && rule_.lineWidth > 0.0 && harmonics >= 1 &&
      harmonics <= tracking_detail::kCombTermsMax - 4) {
    const tracking_detail::CombArrays arrays{
        peakiness, line_.data(), matchTable_.data(), static_cast<double>(kMatchPoints - 1), matchScale_, bw_};
    double terms[tracking_detail::kCombTermsMax];
    if (path_ == InstructionSet::kAvx2) {
      tracking_detail::CombTermsAvx2(arrays, f, harmonics, terms);
    } else {
      tracking_detail::CombTermsSse2(arrays, f, harmonics, terms);
    }
    double sum = 0.0;
    for (int64_t n = 0; n < harmonics; ++n) sum += terms[n];
    return sum / static_cast<double>(harmonics);
  }
#endif
  return Comb(
      f, [peakiness](int64_t k) { return peakiness[k]; }, [this](int64_t k) { return line_[k]; });
}

double FundamentalSearch::CombAt(const std::complex<double>* c, double f, double* scratch) const {
  TakeMagnitudes(c, scratch);
  return Comb(f, [this, scratch](int64_t k) { return Peakiness(scratch, k); },
              [this, c](int64_t k) { return LineFrequency(c, k); });
}

double FundamentalSearch::RefineByPhase(const std::complex<double>* c, const double* magnitude,
                                        const double* peakiness, double f) const {
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  const double advance = kTwoPi * hop_ / n_;
  double weighted = 0.0, norm = 0.0;
  for (int64_t n = 1; n <= harmonics; ++n) {
    const double nf = static_cast<double>(n) * f;
    const auto centre = static_cast<int64_t>(std::nearbyint(nf / bw_));
    int64_t peak = std::clamp<int64_t>(centre - 1, 1, bins_ - 2);
    for (int64_t k = centre; k <= centre + 1; ++k) {
      const int64_t kk = std::clamp<int64_t>(k, 1, bins_ - 2);
      if (magnitude[kk] > magnitude[peak]) peak = kk;
    }
    const double kd = static_cast<double>(peak);
    const double deviation = WrapPi(std::arg(c[peak]) - kd * advance);
    const double tf = (kd + deviation * n_ / (kTwoPi * hop_)) * bw_;
    const double m = peakiness[peak];
    if (m > kPhaseWeightMin && std::fabs(tf - nf) < 0.5 * bw_) {
      const double nd = static_cast<double>(n);
      weighted += m * nd * tf;
      norm += m * nd * nd;
    }
  }
  return norm > 0.0 ? weighted / norm : f;
}

// The worst, over q = 2, 3, ... (at least two multiples), of the mean match
// of the harmonics that are not multiples of q against that of those that
// are: near 0 for a series at q f (its lines lie only at every q-th
// harmonic of f: a note at 5/4 f shows at the 5th, 10th, ...), about 1 for
// every harmonic or the odd ones.
double FundamentalSearch::WholeSeriesShare(double f, const double* peakiness) const {
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  double worst = 1.0;
  for (int64_t q = 2; 2 * q <= harmonics; ++q) {
    double on = 0.0, off = 0.0;
    for (int64_t n = 1; n <= harmonics; ++n) {
      const double nu = static_cast<double>(n) * f / bw_;
      const auto k = static_cast<int64_t>(std::floor(nu));
      const double v = std::max(peakiness[k] * Match(line_[k], nu), peakiness[k + 1] * Match(line_[k + 1], nu));
      (n % q == 0 ? on : off) += v;
    }
    const double onCount = static_cast<double>(harmonics / q);
    const double offCount = static_cast<double>(harmonics) - onCount;
    if (on > 0.0) worst = std::min(worst, (off / offCount) / (on / onCount));
  }
  return worst;
}

// The mean match of the harmonics above the 8th against that of the first
// 8 (1 where fewer than 12 are read): a drone's lines go on to half the
// rate, and under speech its upper ones show as often as its lower ones;
// a note's series mostly ends within a few harmonics.
double FundamentalSearch::UpperShare(double f, const double* peakiness) const {
  constexpr int64_t kLower = 8;
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  if (harmonics < 12) return 1.0;
  double low = 0.0, high = 0.0;
  for (int64_t n = 1; n <= harmonics; ++n) {
    const double nu = static_cast<double>(n) * f / bw_;
    const auto k = static_cast<int64_t>(std::floor(nu));
    const double v = std::max(peakiness[k] * Match(line_[k], nu), peakiness[k + 1] * Match(line_[k + 1], nu));
    (n <= kLower ? low : high) += v;
  }
  return (high / static_cast<double>(harmonics - kLower)) / (low / static_cast<double>(kLower) + 1e-300);
}

FundamentalEstimate FundamentalSearch::Estimate(const std::complex<double>* c, double loopF0,
                                                double* scratch) const {
  double* magnitude = scratch;
  double* peakiness = scratch + bins_;
  TakeMagnitudes(c, magnitude);
  FundamentalEstimate e;
  // |C_k| > 0 exactly where its square is.
  if (std::none_of(c, c + bins_, [](const std::complex<double>& v) {
        return v.real() * v.real() + v.imag() * v.imag() > 0.0;
      })) {
    return e;
  }
  TakePeakiness(magnitude, peakiness);
  if (rule_.lineWidth > 0.0) TakeLineFrequencies(c);
  for (int64_t j = 0; j < count_; ++j) score_[j] = CombOfArrays(candidate_[j], peakiness);
  int64_t j = std::max_element(score_.begin(), score_.begin() + count_) - score_.begin();
  e.best = score_[j];
  std::copy(score_.begin(), score_.begin() + count_, sorted_.begin());
  const int64_t mid = count_ / 2;
  std::nth_element(sorted_.begin(), sorted_.begin() + mid, sorted_.begin() + count_);
  e.base = sorted_[mid];
  if (count_ % 2 == 0) {
    e.base = 0.5 * (e.base + *std::max_element(sorted_.begin(), sorted_.begin() + mid));
  }
  e.here = CombOfArrays(loopF0, peakiness);
  if (e.best < rule_.peakMin || e.best < rule_.peakRatio * e.base) return e;

  // Every multiple of a drone's fundamental scores as well as the
  // fundamental: the largest divisor whose candidate still scores 0.7 of
  // the best wins.
  for (auto k = static_cast<int64_t>(std::floor(candidate_[j] / lo_)); k >= 2; --k) {
    const double target = std::log(candidate_[j] / static_cast<double>(k));
    int64_t i0 = 0;
    for (int64_t i = 1; i < count_; ++i) {
      if (std::fabs(std::log(candidate_[i]) - target) < std::fabs(std::log(candidate_[i0]) - target)) i0 = i;
    }
    const int64_t w0 = std::max<int64_t>(0, i0 - 3), w1 = std::min<int64_t>(count_, i0 + 4);
    const int64_t i1 = std::max_element(score_.begin() + w0, score_.begin() + w1) - score_.begin();
    if (score_[i1] >= kDivisorShare * e.best) {
      j = i1;
      break;
    }
  }
  // A peak at an edge of the range is the flank of a series outside it
  // (under speech, a voice's harmonics), not a drone within it.
  if (rule_.edgeIsNoEstimate && (j == 0 || j == count_ - 1)) return e;
  double f = candidate_[j];
  if (j > 0 && j < count_ - 1) {
    const double y0 = score_[j - 1], y1 = score_[j], y2 = score_[j + 1];
    const double curvature = y0 - 2.0 * y1 + y2;
    if (curvature < 0.0) f = candidate_[j] * std::pow(candidate_[j + 1] / candidate_[j], 0.5 * (y0 - y2) / curvature);
  }
  if (rule_.wholeSeries > 0.0 && WholeSeriesShare(candidate_[j], peakiness) < rule_.wholeSeries) return e;
  if (rule_.upperShare > 0.0 && UpperShare(candidate_[j], peakiness) < rule_.upperShare) return e;
  e.f0 = RefineByPhase(c, magnitude, peakiness, f);
  e.found = true;
  return e;
}

}  // namespace quelo
