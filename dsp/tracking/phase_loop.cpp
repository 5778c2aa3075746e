#include "dsp/tracking/phase_loop.h"

#include <algorithm>
#include <cmath>

#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/tracking_constants.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

namespace {
using tracking::Complex;
using tracking::Mul;
using tracking::Turn;
constexpr double kJumpBins = 0.15;          // least move of a jump, at the top harmonic
constexpr double kAgreeBins = 0.15;         // two estimates agree within this, at the top harmonic
constexpr double kModelRateHarmonic = 8.0;  // beta * clip(8 / n, 1/4, 1)
constexpr int64_t kCandidateFrames = 32;    // about 1 s: how long an estimate stays a candidate
constexpr double kHeldShare = 0.25;
constexpr int64_t kNoteHarmonics = 8;      // a note's series mostly ends by its 8th harmonic         // of the admitted harmonics open, for a drone to be held
}  // namespace

namespace tracking {

LoopGains LoopGainsFor(double speed, const TrackingRates& r) {
  // Three poles at 1 - b: (w + b)^3 gives kp + beta = 3b, ki = 3b^2, k3 = b^3.
  const double b = r.loopWeight * std::sqrt(speed);
  return {std::max(0.0, 3.0 * b - r.beta), 3.0 * b * b, b * b * b};
}

}  // namespace tracking

// The loop's proportional turn of every model, the model's own learning
// (a = pc + beta_n (A - pc), pc the turned prediction; a snapped or crowded
// harmonic, or one that fell with the series, takes its start turned), and
// the integral paths.
void TrackingSuppression::MoveLoop(const tracking::LoopSums& sums, const TrackingRates& r, bool seriesFell) {
  const double error = sums.Error();
  const tracking::LoopGains k = tracking::LoopGainsFor(sums.Speed(), r);
  const Complex step = Turn(k.kp * error);
  Complex turn = step;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const tracking::Harmonic h = state_.At(i);
    const Complex pc = Mul(h.prediction, turn);
    const double beta = learning_ * r.beta * std::clamp(kModelRateHarmonic / h.number, 0.25, 1.0);
    const bool restarts = h.lobeSignal == 1.0 || (h.lobeSignal == 2.0 && seriesFell) || h.crowded;
    h.model = restarts ? Mul(h.rotation, turn) : pc + beta * (h.prediction + h.innovation - pc);
    h.coherent = Mul(h.coherent, turn);
    h.slow.Turn(turn);
    h.ClearIfInactive();
    turn = Mul(turn, step);
  }
  phase_ += k.kp * error;
  phi0_ += k.ki * error + rate_;
  rate_ += k.k3 * error;
}

void TrackingSuppression::SearchStep() {
  const FundamentalEstimate e = search_.Estimate(steadySpectrum_.data(), F0(), SearchScratch());
  combOk_ = e.here >= rule_.combMin;
  const double target = rule_.holdWhilePassing && HoldsBroadSeries() ? TargetWhileReleased(e) : TargetByJumpRatio(e);
  const double topHarmonic = std::max(1.0, search_.Top() / std::max(target, 1.0));
  // A guide moves the loop itself (SteerToGuide).
  if (target > 0.0 && !guided_ && std::fabs(target - F0()) > kJumpBins * bw_ / topHarmonic) JumpTo(target);
}

// Two agreeing estimates move a loop that holds no drone, or one whose
// comb the estimate's beats by the jump ratio. One alone (where the rule
// says so) moves only a loop that holds no drone, and only by that ratio
// too: the first estimates, from a steadiness-weighted spectrum still
// filling, are a few tenths of a hertz off a drone the loop already sits
// on. Returns the fundamental to jump to, or 0.
double TrackingSuppression::TargetByJumpRatio(const FundamentalEstimate& e) {
  if (!e.found) {
    haveCandidate_ = false;
    return 0.0;
  }
  const bool agree = haveCandidate_ && Agrees(e.f0, candidate_);
  haveCandidate_ = true;
  candidate_ = e.f0;
  const bool held = HoldsDrone();
  const bool beats = e.best > rule_.jumpRatio * e.here;
  const bool moves = agree ? (beats || !held) : (rule_.acquireOnOne && !held && beats);
  return moves ? e.f0 : 0.0;
}

// A loop holding a drone is not moved by the search while its series
// passes: under speech the comb at a held drone falls to a tenth of a
// voice's coincidences (a voice once moved a loop that sat on the drone),
// while its harmonics still pass their coherence test at the loop's
// fundamental. Once the series has not passed for a while, a loop whose
// gates are still open in good share (under dense speech they all may be,
// drone or not) moves only to estimates that agree and beat the comb at
// the loop by the jump ratio (a voice's series can give agreeing
// estimates); one that no longer holds a drone to either. Estimates stay
// candidates for about a second: under speech those of a drone come
// seldom, often while the loop is still held.
double TrackingSuppression::TargetWhileReleased(const FundamentalEstimate& e) {
  if (e.found) {
    const bool beats = e.best > rule_.jumpRatio * e.here;
    const bool agreed = haveCandidate_ && frame_ - candidateFrame_ <= kCandidateFrames && Agrees(e.f0, candidate_);
    candidateStrong_ = agreed && beats;
    candidateTrusted_ = agreed || (rule_.acquireOnOne && beats);
    haveCandidate_ = true;
    candidate_ = e.f0;
    candidateFrame_ = frame_;
  }
  if (!haveCandidate_ || frame_ - candidateFrame_ > kCandidateFrames) return 0.0;
  if (HoldsDrone()) {
    const bool passing = updates_ - lastSeriesPass_ <= tracking::kSeriesPassUpdates;
    return !passing && candidateStrong_ ? candidate_ : 0.0;
  }
  return candidateTrusted_ ? candidate_ : 0.0;
}

// At least three harmonics above the 8th admitted with their gate half
// open: a drone's series, where a note's mostly ends within a few.
bool TrackingSuppression::HoldsBroadSeries() const {
  int64_t open = 0;
  for (int64_t i = kNoteHarmonics; i < harmonics_; ++i) open += (state_.admitted[i] && state_.gate[i] >= 0.5) ? 1 : 0;
  return open >= tracking::kLockMin;
}

bool TrackingSuppression::Agrees(double a, double b) const {
  const double topHarmonic = std::max(1.0, search_.Top() / a);
  return std::fabs(a - b) < kAgreeBins * bw_ / topHarmonic;
}

// Harmonics whose lobe moves by more than half a bin start again.
void TrackingSuppression::JumpTo(double f0) {
  const double current = F0();
  for (int64_t i = 0; i < harmonics_; ++i) {
    if (std::fabs(static_cast<double>(i + 1) * (f0 - current)) / bw_ > 0.5) state_.At(i).Forget(false);
  }
  phi0_ = tracking::kTwoPi * f0 * hop_ / fs_;
  rate_ = 0.0;
  settledFrom_ = framesSinceStart_ + tracking::kSettleFrames;
  anchorFrame_ = -1;
}

// At least three admitted harmonics below 5 kHz with their gate half open,
// and (with the method's own admission) a quarter of all admitted: after a
// step of the drone's frequency most gates close within a few frames, while
// a few crowded ones stay open on their slow estimates.
bool TrackingSuppression::HoldsDrone() const { return OpenShare() >= (weightedAdmission_ ? kHeldShare : 0.0); }

// The share of the admitted harmonics whose gate is half open, or -1 while
// fewer than three below 5 kHz are.
double TrackingSuppression::OpenShare() const {
  const auto below = std::min(harmonics_, static_cast<int64_t>(std::floor(search_.Top() / F0())));
  int64_t held = 0, open = 0, admitted = 0;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const bool isOpen = state_.admitted[i] && state_.gate[i] >= 0.5;
    held += (isOpen && i < below) ? 1 : 0;
    open += isOpen ? 1 : 0;
    admitted += state_.admitted[i] ? 1 : 0;
  }
  if (held < tracking::kLockMin) return -1.0;
  return static_cast<double>(open) / static_cast<double>(admitted);
}

void TrackingSuppression::KeepInRange() {
  const double low = tracking::kTwoPi * lo_ * hop_ / fs_, high = tracking::kTwoPi * hi_ * hop_ / fs_;
  if (!(low <= phi0_ && phi0_ <= high)) {
    phi0_ = std::clamp(phi0_, low, high);
    rate_ = 0.0;
  }
}

}  // namespace quelo
