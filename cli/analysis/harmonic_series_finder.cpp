#include "cli/analysis/harmonic_series_finder.h"

#include <algorithm>
#include <cmath>

#include "dsp/suppression_method.h"

namespace quelo::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTopHz = 5000.0;  // harmonics counted up to it, or the 12th
constexpr int kTopHarmonic = 12;
constexpr double kBlockSeconds = 1.0;
constexpr int kNeighbourhood = 8;  // bins each side of the local mean
// A bin is steady in a block from this ratio to its neighbourhood on, and
// fully steady from twice it (noise alone passes the first about 4 % of the
// time, the second almost never).
constexpr double kSteadyRatio = 2.0;
// Phase continuity (a cosine) from which a partial counts as continued.
constexpr double kContinued = 0.7;
constexpr double kKeptShare = 0.25;     // the comb kept in all but a quarter of the blocks
constexpr double kSteadyHarmonic = 0.5; // share of blocks for a steady harmonic
constexpr int kLeastSteadyHarmonics = 3;
// A divisor f/k is the fundamental when its harmonics other than the
// multiples of k are, over the whole stream, at least this share as steady
// as those multiples (a true fundamental's divisors have almost nothing
// there).
constexpr double kDivisorShare = 0.5;

// 0.37 s frames: 16384 samples at 44.1 and 48 kHz, the power of two nearest
// in log2 elsewhere.
int FrameSizeFor(double sampleRate) {
  const double octaves = std::round(std::log2(std::max(sampleRate, 1.0) / 44100.0));
  return int(std::clamp(16384.0 * std::exp2(octaves), 1024.0, 65536.0));
}

double Wrapped(double phase) { return phase - 2 * kPi * std::round(phase / (2 * kPi)); }

}  // namespace

HarmonicSeriesFinder::HarmonicSeriesFinder(double sampleRate, int channels)
    : channels_(std::max(channels, 1)),
      size_(FrameSizeFor(sampleRate)),
      hop_(size_ / 4),
      hopsPerBlock_(std::max(4, int(std::lround(kBlockSeconds * sampleRate / hop_)))),
      binHz_(sampleRate / size_),
      topHz_(sampleRate / 2 - 2 * binHz_),
      buffered_(channels_, std::vector<float>(size_)),
      history_(channels_, std::vector<float>(size_t(hopsPerBlock_ + 1) * (size_ + 2))),
      window_(size_),
      work_(size_ + 2),
      fft_(size_) {
  // Half a bin at the highest harmonic counted between candidates.
  relativeStep_ = binHz_ / (2 * std::max(std::min(topHz_, kTopHz), binHz_));
  lowestHz_ = kLowestFundamental / (1 + relativeStep_);
  candidates_ = int(std::ceil(std::log(kHighestFundamental * (1 + relativeStep_) / lowestHz_) /
                              std::log1p(relativeStep_))) + 1;
  const size_t bins = size_ / 2 + 1;
  for (auto* sums : {&blockRe_, &blockIm_, &lagRe_, &lagIm_, &totalRe_, &totalIm_, &share_, &magnitude_}) sums->assign(bins, 0.0);
  steady_.assign(bins, 0.0f);
  lastAdvance_.assign(bins, 0.0f);
  meanSteady_.assign(bins, 0.0f);
  histogram_.assign(size_t(candidates_) * kLevels, 0.0f);
  for (int i = 0; i < size_; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2 * kPi * i / size_));
}

void HarmonicSeriesFinder::Add(const float* interleaved, int64_t frames) {
  settled_ = false;
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) buffered_[c][fill_] = interleaved[f * channels_ + c];
    if (++fill_ < size_) continue;
    AnalyseFrame();
    for (auto& samples : buffered_) std::copy(samples.begin() + hop_, samples.end(), samples.begin());
    fill_ -= hop_;
  }
}

void HarmonicSeriesFinder::AnalyseFrame() {
  const int bins = size_ / 2 + 1;
  const size_t spectrum = size_t(2 * bins);
  bool product = false, lagged = false;
  for (int c = 0; c < channels_; ++c) {
    for (int i = 0; i < size_; ++i) work_[i] = buffered_[c][i] * window_[i];
    fft_.Forward(work_.data());
    std::vector<float>& ring = history_[c];
    const float* last = frames_ >= 1 ? &ring[size_t((frames_ - 1) % (hopsPerBlock_ + 1)) * spectrum] : nullptr;
    const float* away = frames_ >= hopsPerBlock_ ? &ring[size_t((frames_ - hopsPerBlock_) % (hopsPerBlock_ + 1)) * spectrum] : nullptr;
    for (int k = 0; k < bins; ++k) {
      const double re = work_[2 * k], im = work_[2 * k + 1];
      if (last) {
        blockRe_[k] += re * last[2 * k] + im * last[2 * k + 1];
        blockIm_[k] += im * last[2 * k] - re * last[2 * k + 1];
      }
      if (away) {
        lagRe_[k] += re * away[2 * k] + im * away[2 * k + 1];
        lagIm_[k] += im * away[2 * k] - re * away[2 * k + 1];
      }
    }
    product = last != nullptr;
    lagged = away != nullptr;
    std::copy(work_.begin(), work_.begin() + spectrum, &ring[size_t(frames_ % (hopsPerBlock_ + 1)) * spectrum]);
  }
  ++frames_;
  lagProducts_ += lagged;
  if (product && ++hopsInBlock_ == hopsPerBlock_) EndBlock();
}

// Each bin's steadiness in this block, then every candidate's comb, both
// weighted by the block's hops.
void HarmonicSeriesFinder::EndBlock() {
  const int bins = size_ / 2 + 1;
  const double hops = double(hopsInBlock_);
  for (int k = 0; k < bins; ++k) magnitude_[k] = std::hypot(blockRe_[k], blockIm_[k]);
  double window = 0.0;  // sum over k - 8 ... k + 8, zeros beyond the ends
  for (int k = 0; k < std::min(kNeighbourhood, bins); ++k) window += magnitude_[k];
  for (int k = 0; k < bins; ++k) {
    if (k + kNeighbourhood < bins) window += magnitude_[k + kNeighbourhood];
    if (k - kNeighbourhood - 1 >= 0) window -= magnitude_[k - kNeighbourhood - 1];
    const double mean = window / (2 * kNeighbourhood + 1);
    const double ratio = mean > 1e-30 ? magnitude_[k] / mean : 0.0;
    steady_[k] = float(std::clamp((ratio - kSteadyRatio) / kSteadyRatio, 0.0, 1.0) * Continuity(k));
    share_[k] += hops * steady_[k];
    totalRe_[k] += blockRe_[k];
    totalIm_[k] += blockIm_[k];
  }
  for (int k = 0; k < bins; ++k) lastAdvance_[k] = float(std::atan2(blockIm_[k], blockRe_[k]));
  for (int c = 0; c < candidates_; ++c) {
    const int level = std::min(kLevels - 1, int(Comb(steady_, CandidateHz(c)) * kLevels));
    histogram_[size_t(c) * kLevels + level] += float(hops);
  }
  for (auto* sums : {&blockRe_, &blockIm_, &lagRe_, &lagIm_}) std::fill(sums->begin(), sums->end(), 0.0);
  lagProducts_ = 0;
  weight_ += hops;
  hopsInBlock_ = 0;
  ++blocks_;
}

// Whether bin k's partial is one oscillator since a block ago: the phase it
// turned over a block's hops (the lagged product) against what its advance
// per hop predicts, the mean of this block's and the last one's (the lag
// spans both), so that a drone drifting slowly still continues. A note of
// the same pitch struck anew starts at another phase. 1 while there is no
// block ago yet.
double HarmonicSeriesFinder::Continuity(int k) const {
  if (lagProducts_ == 0) return 1.0;
  const double turned = std::atan2(lagIm_[k], lagRe_[k]);
  const double advance = std::atan2(blockIm_[k], blockRe_[k]);
  const double mean = blocks_ > 0 ? advance + Wrapped(lastAdvance_[k] - advance) / 2 : advance;
  return std::clamp((std::cos(turned - hopsPerBlock_ * mean) - kContinued) / (1 - kContinued), 0.0, 1.0);
}

// Closes the last, partial block once the stream has been added.
void HarmonicSeriesFinder::Settle() {
  if (settled_) return;
  if (hopsInBlock_ > 0) EndBlock();
  for (size_t k = 0; k < share_.size(); ++k) meanSteady_[k] = weight_ > 0 ? float(share_[k] / weight_) : 0.0f;
  settled_ = true;
}

int HarmonicSeriesFinder::HarmonicCount(double hz) const {
  if (hz <= 0) return 0;
  return int(std::floor(std::min(topHz_, std::max(kTopHz, kTopHarmonic * hz)) / hz));
}

double HarmonicSeriesFinder::CandidateHz(int c) const { return lowestHz_ * std::pow(1 + relativeStep_, c); }

int HarmonicSeriesFinder::CandidateNear(double hz) const {
  const int c = int(std::lround(std::log(hz / lowestHz_) / std::log1p(relativeStep_)));
  return std::clamp(c, 0, candidates_ - 1);
}

// The 1/n-weighted share of the harmonics of `hz` steady in `steady` (per
// harmonic, the better of the two bins around it). With `every` > 1 only
// the harmonics n that are multiples of `every` (`multiples`), or only the
// others.
double HarmonicSeriesFinder::Comb(const std::vector<float>& steady, double hz, int every, bool multiples) const {
  const int count = HarmonicCount(hz);
  const int last = size_ / 2;
  double sum = 0.0, weights = 0.0;
  for (int n = 1; n <= count; ++n) {
    if (every > 1 && (n % every == 0) != multiples) continue;
    const int k = int(n * hz / binHz_);
    const double w = 1.0 / n;
    sum += w * std::max(steady[k], steady[std::min(k + 1, last)]);
    weights += w;
  }
  return weights > 0 ? sum / weights : 0.0;
}

double HarmonicSeriesFinder::Quantile(int c) const {
  if (weight_ <= 0) return 0.0;
  const float* cells = &histogram_[size_t(c) * kLevels];
  double below = 0.0;
  const double wanted = kKeptShare * weight_;
  for (int level = 0; level < kLevels; ++level) {
    if (below + cells[level] >= wanted && cells[level] > 0)
      return (level + (wanted - below) / cells[level]) / kLevels;
    below += cells[level];
  }
  return 1.0;
}

// Ties of the quantile (it moves in steps) go to the candidate whose
// harmonics were steady for longer over the whole stream.
double HarmonicSeriesFinder::Rank(int c) const { return Quantile(c) + 1e-3 * Comb(meanSteady_, CandidateHz(c)); }

int HarmonicSeriesFinder::BestBetween(double lowHz, double highHz) const {
  const int first = CandidateNear(lowHz), last = CandidateNear(highHz);
  int best = first;
  double bestRank = Rank(first);
  for (int c = first + 1; c <= last; ++c)
    if (const double rank = Rank(c); rank > bestRank) best = c, bestRank = rank;
  return best;
}

int HarmonicSeriesFinder::SteadyHarmonics(double hz) const {
  if (weight_ <= 0) return 0;
  const int last = size_ / 2;
  int steady = 0;
  for (int n = 1; n <= HarmonicCount(hz); ++n) {
    const int k = int(n * hz / binHz_);
    if (std::max(meanSteady_[k], meanSteady_[std::min(k + 1, last)]) >= kSteadyHarmonic) ++steady;
  }
  return steady;
}

// The frequency from the phase advance of the series' steadiest bins over
// the whole stream (a least-squares fit of n f0 to the harmonics).
double HarmonicSeriesFinder::Refined(double hz) const {
  const int last = size_ / 2;
  const double hopPhase = 2 * kPi * hop_ / size_;  // per bin
  double numerator = 0.0, denominator = 0.0;
  for (int n = 1; n <= HarmonicCount(hz); ++n) {
    const int centre = int(std::lround(n * hz / binHz_));
    int k = -1;
    for (int j = std::max(centre - 1, 1); j <= std::min(centre + 1, last - 1); ++j)
      if (k < 0 || meanSteady_[j] > meanSteady_[k]) k = j;
    if (k < 0 || meanSteady_[k] < kSteadyHarmonic) continue;
    const double advance = Wrapped(std::atan2(totalIm_[k], totalRe_[k]) - k * hopPhase);
    const double trueHz = (k + advance / hopPhase) * binHz_;
    if (std::abs(trueHz - n * hz) >= binHz_ / 2) continue;
    const double w = meanSteady_[k];
    numerator += w * n * trueHz;
    denominator += w * n * n;
  }
  return denominator > 0 ? numerator / denominator : hz;
}

// Candidate c as the fundamental of a series whose steadiest multiple
// reached `steadiness`.
std::optional<HarmonicSeries> HarmonicSeriesFinder::Report(int c, double steadiness) const {
  const double hz = CandidateHz(c);
  const int steadyHarmonics = SteadyHarmonics(hz);
  if (steadiness < kSteadySeries || steadyHarmonics < kLeastSteadyHarmonics) return std::nullopt;
  const double refined = Refined(Refined(hz));
  return HarmonicSeries{refined, steadiness, steadyHarmonics, HarmonicCount(refined)};
}

std::optional<HarmonicSeries> HarmonicSeriesFinder::Strongest() {
  Settle();
  const int best = BestBetween(kLowestFundamental, kHighestFundamental);
  const double bestHz = CandidateHz(best);
  // Every multiple of a fundamental is a series as steady as it, or
  // steadier where the content covers the low harmonics. A divisor f/k is
  // the fundamental when its other harmonics (not multiples of k) are
  // steady too (and it is a steady series itself); those of a true
  // fundamental's divisors are missing.
  for (int k = int(bestHz / kLowestFundamental); k >= 2; --k) {
    const int lower = BestBetween(bestHz / k * (1 - 2 * relativeStep_), bestHz / k * (1 + 2 * relativeStep_));
    const double hz = CandidateHz(lower);
    if (Quantile(lower) >= kSteadySeries &&
        Comb(meanSteady_, hz, k, false) >= kDivisorShare * Comb(meanSteady_, hz, k, true))
      return Report(lower, Quantile(best));
  }
  return Report(best, Quantile(best));
}

std::optional<HarmonicSeries> HarmonicSeriesFinder::Near(double fundamentalHz, double relativeRange) {
  Settle();
  const int best = BestBetween(fundamentalHz * (1 - relativeRange), fundamentalHz * (1 + relativeRange));
  return Report(best, Quantile(best));
}

double HarmonicSeriesFinder::SteadinessAt(double fundamentalHz) {
  Settle();
  return Quantile(CandidateNear(fundamentalHz));
}

}  // namespace quelo::cli
