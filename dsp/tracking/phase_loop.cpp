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
// harmonic takes its start turned), and the integral paths.
void TrackingSuppression::MoveLoop(const tracking::LoopSums& sums, const TrackingRates& r) {
  const double error = sums.Error();
  const tracking::LoopGains k = tracking::LoopGainsFor(sums.Speed(), r);
  const Complex step = Turn(k.kp * error);
  Complex turn = step;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const tracking::Harmonic h = state_.At(i);
    const Complex pc = Mul(h.prediction, turn);
    const double beta = r.beta * std::clamp(kModelRateHarmonic / h.number, 0.25, 1.0);
    h.model = h.lobeSignal != 0.0 || h.crowded ? Mul(h.rotation, turn)
                                               : pc + beta * (h.prediction + h.innovation - pc);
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
  if (!e.found) {
    haveCandidate_ = false;
    return;
  }
  const double top = search_.Top();
  const double topHarmonic = std::max(1.0, top / e.f0);
  const bool agree = haveCandidate_ && std::fabs(e.f0 - candidate_) < kAgreeBins * bw_ / topHarmonic;
  haveCandidate_ = true;
  candidate_ = e.f0;
  // Two agreeing estimates move a loop that holds no drone, or one whose
  // comb the estimate's beats by the jump ratio. One alone (where the rule
  // says so) moves only a loop that holds no drone, and only by that ratio
  // too: the first estimates, from a steadiness-weighted spectrum still
  // filling, are a few tenths of a hertz off a drone the loop already sits
  // on.
  const bool held = HoldsDrone();
  const bool beats = e.best > rule_.jumpRatio * e.here;
  const bool moves = agree ? (beats || !held) : (rule_.acquireOnOne && !held && beats);
  if (moves && std::fabs(e.f0 - F0()) > kJumpBins * bw_ / topHarmonic) JumpTo(e.f0);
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

// At least three admitted harmonics below 5 kHz with their gate half open.
bool TrackingSuppression::HoldsDrone() const {
  const auto below = std::min(harmonics_, static_cast<int64_t>(std::floor(search_.Top() / F0())));
  int64_t held = 0;
  for (int64_t i = 0; i < below; ++i) held += (state_.admitted[i] && state_.gate[i] >= 0.5) ? 1 : 0;
  return held >= tracking::kLockMin;
}

void TrackingSuppression::KeepInRange() {
  const double low = tracking::kTwoPi * lo_ * hop_ / fs_, high = tracking::kTwoPi * hi_ * hop_ / fs_;
  if (!(low <= phi0_ && phi0_ <= high)) {
    phi0_ = std::clamp(phi0_, low, high);
    rate_ = 0.0;
  }
}

}  // namespace quelo
