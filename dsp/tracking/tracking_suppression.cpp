#include "dsp/tracking/tracking_suppression.h"

#include <algorithm>
#include <cmath>

#include "dsp/suppression_method.h"

namespace quelo {

namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRangeShare = 0.025;  // the loop and search range: fundamental -+ 2.5 %
constexpr double kEstimateHalf = 2.0;  // estimation bins |nu - k| <= 2 (the main lobe)
constexpr double kSubtractHalf = 6.0;  // subtraction bins |nu - k| <= 6 (lobe down to about -56 dB)
constexpr double kNearHalf = 3.0;      // bins the transient test leaves to the harmonics
constexpr double kTransientShare = 0.7;
constexpr double kFarShare = 0.5;      // floor of the transient test's denominator
constexpr double kCap = 8.0;           // energy cap of the subtraction
constexpr double kAlphaBelow = 0.5;    // fade scale where the lobe holds < 1/2 the prediction
constexpr double kEvidenceMax = 8.0;
constexpr double kGateStep = 0.5;
constexpr double kAdmitChance = 4.0;   // coh * neff above chance
constexpr double kSeriesShare = 0.15; // of the harmonics below 5 kHz passing their own test
constexpr double kFitMin = 0.5;
constexpr double kCrowdedSeconds = 4.0;       // the crowded-lobe average's time constant
constexpr double kCrowdedSignificance = 8.0;  // |estimate|^2 over its variance that admits
constexpr double kCrowdedFloor = 1e-4;        // of the lobe's power: the quietest frame's interference
constexpr double kOwnSignificance = 2.0;      // the average's significance a harmonic passing its own test needs
constexpr int64_t kSearchEvery = 4;
constexpr double kSearchTop = 5000.0;
constexpr double kJumpBins = 0.15;
constexpr double kAgreeBins = 0.15;
constexpr double kModelRateHarmonic = 8.0;  // beta * clip(8 / n, 1/4, 1)
constexpr int64_t kLockMin = 3;
constexpr int64_t kSettleFrames = 16;       // about 0.5 s: the loop settles after a jump
constexpr int64_t kMeanAdvanceFrames = 8;   // fewer frames since then: phi0 itself
constexpr int64_t kRewindGraceFrames = 2;   // partly empty windows after a rewind

double Norm(const Complex& z) { return z.real() * z.real() + z.imag() * z.imag(); }
// Re and Im of x * conj(y).
double RealTimesConj(const Complex& x, const Complex& y) { return x.real() * y.real() + x.imag() * y.imag(); }
double ImagTimesConj(const Complex& x, const Complex& y) { return x.imag() * y.real() - x.real() * y.imag(); }
Complex TimesConj(const Complex& x, const Complex& y) { return {RealTimesConj(x, y), ImagTimesConj(x, y)}; }
Complex Mul(const Complex& x, const Complex& y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}
Complex Turn(double angle) { return {std::cos(angle), std::sin(angle)}; }

int64_t HarmonicsBelow(double okLimit, double lowestF0) {
  return std::max<int64_t>(1, static_cast<int64_t>(std::floor(okLimit / lowestF0)));
}

struct LobeBins {
  int first, last;  // lobe offsets j: bins centre + first ... centre + last
};

// The offsets j with |offset - j| <= half whose bins lie in 1 ... K-2. The
// computed |offset - j| falls and then rises with j, so they are one run:
// the same bins, taken in the same order, as a test of each of the 15.
LobeBins BinsWithin(double offset, int64_t centre, int64_t bins, double half) {
  int first = -kLobeHalfSpan, last = kLobeHalfSpan;
  while (first <= last && std::fabs(offset - first) > half) ++first;
  while (last >= first && std::fabs(offset - last) > half) --last;
  first = static_cast<int>(std::max<int64_t>(first, 1 - centre));
  last = static_cast<int>(std::min<int64_t>(last, bins - 2 - centre));
  return {first, last};
}

}  // namespace

void TrackingSuppression::Init(const TrackingGeometry& g) {
  fs_ = g.sampleRate;
  n_ = static_cast<double>(g.frameSize);
  hop_ = static_cast<double>(g.hop);
  bins_ = g.binCount;
  bw_ = fs_ / n_;
  okLimit_ = 0.5 * fs_ - 2.0 * bw_;
  frameSeconds_ = hop_ / fs_;
  lobeTable_ = HannLobeTable(g.frameSize);
  search_.Init(bins_, g.frameSize, g.hop, fs_, static_cast<double>(kHighestFundamental));
  search_.SetRule(rule_);
  capacity_ = HarmonicsBelow(okLimit_, static_cast<double>(kLowestFundamental) * (1.0 - kRangeShare));

  const auto h = static_cast<size_t>(capacity_);
  for (auto* v : {&model_, &coherent_, &prediction_, &innovation_, &rotation_}) v->assign(h, {});
  for (auto* v : {&innovationPower_, &evidence_, &gate_, &closedFor_, &meanMagnitude_, &squaredWeights_,
                  &meanFit_, &lobeEnergyLast_, &alphaLast_, &alphaSpread_, &lobeSignal_, &lobeEnergy_}) {
    v->assign(h, 0.0);
  }
  admitted_.assign(h, 0);
  active_.assign(h, 0);
  slow_.assign(h, {});
  crowded_.assign(h, 0);
  const auto k = static_cast<size_t>(bins_);
  frameNow_.assign(k, {});
  framePrevious_.assign(k, {});
  for (auto* v : {&steadySpectrum_, &predicted_, &removed_}) v->assign(k, {});
  near_.assign(k, 0);
  touched_.assign(k, 0);
  touchedBins_.assign(k, 0);
  Start(kDefaultFundamental);
}

void TrackingSuppression::Start(float fundamental) {
  const double f = static_cast<double>(UsableFundamental(fundamental));
  lo_ = f * (1.0 - kRangeShare);
  hi_ = f * (1.0 + kRangeShare);
  harmonics_ = std::min(capacity_, HarmonicsBelow(okLimit_, lo_));
  search_.SetRange(lo_, hi_);
  phi0_ = kTwoPi * std::clamp(f, lo_, hi_) * hop_ / fs_;
  rate_ = 0.0;
  std::fill(model_.begin(), model_.end(), Complex{});
  std::fill(coherent_.begin(), coherent_.end(), Complex{});
  for (auto* v : {&innovationPower_, &evidence_, &gate_, &closedFor_, &meanMagnitude_, &squaredWeights_,
                  &meanFit_, &lobeEnergyLast_}) {
    std::fill(v->begin(), v->end(), 0.0);
  }
  std::fill(alphaLast_.begin(), alphaLast_.end(), 1.0);
  std::fill(alphaSpread_.begin(), alphaSpread_.end(), 1.0);
  std::fill(admitted_.begin(), admitted_.end(), 0);
  std::fill(slow_.begin(), slow_.end(), WeightedCoherentAverage{});
  std::fill(crowded_.begin(), crowded_.end(), 0);
  std::fill(framePrevious_.begin(), framePrevious_.end(), std::complex<float>{});
  std::fill(steadySpectrum_.begin(), steadySpectrum_.end(), Complex{});
  for (int64_t i = 0; i < touchedCount_; ++i) {
    predicted_[touchedBins_[i]] = {};
    touched_[touchedBins_[i]] = 0;
  }
  std::fill(removed_.begin(), removed_.end(), Complex{});
  touchedCount_ = 0;
  combOk_ = false;
  seriesHeld_ = false;
  olderTransient_ = lastTransient_ = true;
  haveCandidate_ = false;
  candidate_ = 0.0;
  frame_ = 0;
  framesSinceStart_ = 0;
  pending_ = {};
  phase_ = anchorPhase_ = 0.0;
  settledFrom_ = kSettleFrames;
  anchorFrame_ = -1;
  graceFrames_ = 0;
}

void TrackingSuppression::SetSearchRule(const SearchRule& rule) {
  rule_ = rule;
  search_.SetRule(rule);
}

double TrackingSuppression::F0() const { return phi0_ * fs_ / (kTwoPi * hop_); }

const TrackingRates& TrackingSuppression::RatesFor(float intensity) {
  if (!(intensity == ratesIntensity_)) {
    rates_ = TrackingRatesFor(intensity, frameSeconds_);
    ratesIntensity_ = intensity;
  }
  return rates_;
}

// T = transient energy away from every lobe over max(the energy there, half
// the frame's energy less the admitted model's); bins 1 ... K-1.
bool TrackingSuppression::TransientFrame(const float* steady, const float* transient) const {
  const double f0 = F0();
  auto& near = const_cast<std::vector<uint8_t>&>(near_);
  std::fill(near.begin(), near.end(), 0);
  const auto nearSpan = static_cast<int64_t>(kNearHalf) + 1;
  double modelEnergy = 0.0;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const double fn = static_cast<double>(i + 1) * f0;
    const Complex ga = gate_[i] * model_[i];
    modelEnergy += Norm(ga) * lobeEnergyLast_[i];
    if (!(fn < okLimit_)) continue;
    const double nu = fn / bw_;
    const auto centre = static_cast<int64_t>(std::nearbyint(nu));
    for (int64_t k = centre - nearSpan; k <= centre + nearSpan; ++k) {
      if (k >= 0 && k < bins_ && std::fabs(nu - static_cast<double>(k)) <= kNearHalf) near[k] = 1;
    }
  }
  double total = 0.0, far = 0.0, transientFar = 0.0;
  for (int64_t k = 1; k < bins_ - 1; ++k) {
    const double t = transient[k];
    const double full = static_cast<double>(steady[k]) + t;
    total += full * full;
    if (!near[k]) {
      far += full * full;
      transientFar += t * t;
    }
  }
  total -= 4.0 * modelEnergy;
  const double denominator = std::max(far, kFarShare * total);
  const double share = denominator > 0.0 ? std::min(1.0, transientFar / denominator) : 0.0;
  return share > kTransientShare;
}

// A frame near a transient: the model is only carried forward.
void TrackingSuppression::Freeze() {
  for (int64_t i = 0; i < harmonics_; ++i) {
    model_[i] = prediction_[i];
    coherent_[i] = Mul(coherent_[i], rotation_[i]);
    slow_[i].Turn(rotation_[i]);
    if (!active_[i]) {
      model_[i] = coherent_[i] = {};
      slow_[i] = {};
    }
  }
  std::swap(frameNow_, framePrevious_);
}

void TrackingSuppression::Forget(int64_t i, bool keepModel) {
  if (!keepModel) {
    model_[i] = {};
    innovationPower_[i] = 0.0;
    slow_[i] = {};
  }
  crowded_[i] = 0;
  coherent_[i] = {};
  meanMagnitude_[i] = squaredWeights_[i] = meanFit_[i] = 0.0;
  admitted_[i] = 0;
  evidence_[i] = gate_[i] = closedFor_[i] = 0.0;
}

// The update of the pending frame (m - 1), applied at frame m.
void TrackingSuppression::Update(const TrackingRates& r) {
  const double bs = r.statistics;
  const double slowRate = 1.0 - std::exp(-frameSeconds_ / kCrowdedSeconds);
  const double slowRelease = r.innovationRelease;  // w(0.1 s): the interference power's release
  const double f0 = F0();
  double errorSum = 0.0, errorNorm = 0.0, fitSum = 0.0, fitNorm = 0.0;
  int64_t passes = 0, counted = 0;
  // Snapshots feed the loop after the per-harmonic pass; the pending
  // quantities are overwritten in place.
  for (int64_t i = 0; i < harmonics_; ++i) {
    const double n = static_cast<double>(i + 1);
    const Complex p = prediction_[i], e = innovation_[i], a = p + e;
    const double p2 = Norm(p), r2 = Norm(e);
    const double evidenceFloor = 1e-9 * lobeSignal_[i] / lobeEnergy_[i] + 1e-30;
    // Alpha spread.
    double alpha = RealTimesConj(a, p) / std::max(p2, 1e-300);
    alpha = p2 > 0.0 ? std::clamp(alpha, -4.0, 4.0) : 1.0;
    alphaSpread_[i] += r.alphaSpread * (0.5 * (alpha - alphaLast_[i]) * (alpha - alphaLast_[i]) - alphaSpread_[i]);
    alphaLast_[i] = alpha;
    // Innovation power: instant rise, slow release.
    innovationPower_[i] = std::max(r2, innovationPower_[i] + r.innovationRelease * (r2 - innovationPower_[i]));
    // Evidence: log-likelihood ratio of the drone as predicted over none.
    const double ell = std::clamp((2.0 * RealTimesConj(a, p) - p2) / (innovationPower_[i] + evidenceFloor),
                                  -kEvidenceMax, kEvidenceMax);
    // Admission statistics.
    const Complex rotated = Mul(coherent_[i], rotation_[i]);
    const double magnitude = std::sqrt(Norm(a));
    coherent_[i] = rotated + bs * (a - rotated);
    meanMagnitude_[i] += bs * (magnitude - meanMagnitude_[i]);
    squaredWeights_[i] = (1.0 - bs) * (1.0 - bs) * squaredWeights_[i] + bs * bs * magnitude * magnitude;
    const double fit = std::min(magnitude * magnitude * lobeEnergy_[i] / std::max(lobeSignal_[i], 1e-300), 1.0);
    meanFit_[i] += bs * (fit * magnitude - meanFit_[i]);
    const double q2 = std::max(meanMagnitude_[i] * meanMagnitude_[i], 1e-300);
    const double coherence = Norm(coherent_[i]) / q2;
    const double effective = q2 / std::max(squaredWeights_[i], 1e-300);
    const double meanLobeFit = meanFit_[i] / std::max(meanMagnitude_[i], 1e-300);
    // Pooled: a harmonic's own test admits it only while the series as a
    // whole (as of the last update) shows a drone; speech is seldom
    // coherent at many harmonics of the fundamental at once.
    const bool own = coherence > r.admitCoherence && coherence * effective > kAdmitChance && meanLobeFit > kFitMin;
    const bool counts = active_[i] && n * f0 <= kSearchTop;
    passes += (own && counts) ? 1 : 0;
    counted += counts ? 1 : 0;
    // Its own test admits only where the weighted average is above chance
    // too: under speech, chance coherence over 0.5 s admitted absent
    // harmonics (an odd-only drone's even ones).
    const bool newly = !admitted_[i] && own && seriesHeld_ && active_[i] && combOk_ &&
                       (!weightedAdmission_ || slow_[i].Significance() > kOwnSignificance);
    if (newly) {
      evidence_[i] = kEvidenceMax;
      admitted_[i] = 1;
    }
    // Crowded lobes: the slow estimate admits where the own test does not.
    slow_[i].Turn(rotation_[i]);
    slow_[i].Add(a, kCrowdedFloor * lobeSignal_[i] / lobeEnergy_[i], slowRate, slowRelease);
    if (weightedAdmission_ && !admitted_[i] && !own && seriesHeld_ && active_[i] && combOk_ &&
        slow_[i].Significance() > kCrowdedSignificance) {
      evidence_[i] = kEvidenceMax;
      admitted_[i] = crowded_[i] = 1;
    }
    if (own) crowded_[i] = 0;
    const Complex shown = coherent_[i] * (magnitude / std::max(meanMagnitude_[i], 1e-300));
    const bool snap = newly && Norm(shown) > Norm(p);
    // Gate.
    evidence_[i] += r.evidenceLeak * (kEvidenceMax - evidence_[i]);
    evidence_[i] = admitted_[i] ? std::clamp(evidence_[i] + ell, -kEvidenceMax, kEvidenceMax) : 0.0;
    const double target = (admitted_[i] && evidence_[i] > 0.0) ? 1.0 : 0.0;
    gate_[i] = target > gate_[i] ? std::min(gate_[i] + kGateStep, target) : std::max(gate_[i] - kGateStep, target);
    closedFor_[i] = gate_[i] <= 0.0 ? closedFor_[i] + 1.0 : 0.0;
    if (admitted_[i] && closedFor_[i] > r.forgetFrames) Forget(i, true);
    // Loop detector and loop speed.
    const double den = p2 + r2 + 1e-300;
    const double phaseError = ImagTimesConj(a, p) / den;
    // A crowded harmonic's slow model neither steers nor slows the loop.
    const double w = active_[i] && !crowded_[i] ? fit * p2 / den : 0.0;
    const double weight = (w * w) * (w * w) * gate_[i];
    errorSum += n * phaseError * weight;
    errorNorm += n * n * weight;
    if (admitted_[i] && !crowded_[i] && active_[i] && n * f0 <= kSearchTop) {
      fitSum += n * n * (fit * fit) * (fit * fit);
      fitNorm += n * n;
    }
    // Keep what the second pass needs.
    lobeSignal_[i] = snap ? 1.0 : 0.0;
    rotation_[i] = crowded_[i] ? slow_[i].Estimate() : shown;  // a crowded harmonic is never snapped
  }
  // The series holds while enough of it passes at once, or a drone is held.
  seriesHeld_ = (passes >= kLockMin && static_cast<double>(passes) >= kSeriesShare * static_cast<double>(counted)) ||
                HoldsDrone();
  const double error = errorNorm > 1e-12 ? errorSum / errorNorm : 0.0;
  const double speed = fitNorm > 0.0 ? std::max(fitSum / fitNorm, 0.0) : 0.0;
  // Three poles at 1 - b: (w + b)^3 gives kp + beta = 3b, ki = 3b^2, k3 = b^3.
  const double b = r.loopWeight * std::sqrt(speed);
  const double kp = std::max(0.0, 3.0 * b - r.beta);
  const double ki = 3.0 * b * b;
  const double k3 = b * b * b;
  // Proportional turn, model update.
  const Complex step = Turn(kp * error);
  Complex turn = step;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const double n = static_cast<double>(i + 1);
    const Complex pc = Mul(prediction_[i], turn);
    const double beta = r.beta * std::clamp(kModelRateHarmonic / n, 0.25, 1.0);
    model_[i] = lobeSignal_[i] != 0.0 || crowded_[i] ? Mul(rotation_[i], turn)
                                                     : pc + beta * (prediction_[i] + innovation_[i] - pc);
    coherent_[i] = Mul(coherent_[i], turn);
    slow_[i].Turn(turn);
    if (!active_[i]) {
      model_[i] = coherent_[i] = {};
      slow_[i] = {};
    }
    turn = Mul(turn, step);
  }
  phase_ += kp * error;
  phi0_ += ki * error + rate_;
  rate_ += k3 * error;
  // Steadiness-weighted spectrum, in the bins the search reads (the rest
  // stay zero).
  if (pending_.olderSteady) {
    for (int64_t k = 0; k < search_.WorkBins(); ++k) {
      const Complex now{frameNow_[k].real(), frameNow_[k].imag()};
      const Complex before{framePrevious_[k].real(), framePrevious_[k].imag()};
      steadySpectrum_[k] += r.steadySpectrum * (TimesConj(now, before) - steadySpectrum_[k]);
    }
  }
  std::swap(frameNow_, framePrevious_);
  if (frame_ % kSearchEvery == 0) {
    SearchStep();
  } else {
    combOk_ = search_.CombAt(steadySpectrum_.data(), F0(), SearchScratch()) >= rule_.combMin;
  }
  KeepInRange();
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
  const double current = F0();
  // Two agreeing estimates move a loop that holds no drone, or one whose
  // comb the estimate's beats by the jump ratio. One alone (where the rule
  // says so) moves only a loop that holds no drone, and only by that ratio
  // too: the first estimates, from a steadiness-weighted spectrum still
  // filling, are a few tenths of a hertz off a drone the loop already sits
  // on.
  const bool held = HoldsDrone();
  const bool beats = e.best > rule_.jumpRatio * e.here;
  const bool moves = agree ? (beats || !held) : (rule_.acquireOnOne && !held && beats);
  if (moves && std::fabs(e.f0 - current) > kJumpBins * bw_ / topHarmonic) {
    // Harmonics whose lobe moves by more than half a bin start again.
    for (int64_t i = 0; i < harmonics_; ++i) {
      if (std::fabs(static_cast<double>(i + 1) * (e.f0 - current)) / bw_ > 0.5) Forget(i, false);
    }
    phi0_ = kTwoPi * e.f0 * hop_ / fs_;
    rate_ = 0.0;
    settledFrom_ = framesSinceStart_ + kSettleFrames;
    anchorFrame_ = -1;
  }
}

// At least three admitted harmonics below 5 kHz with their gate half open.
bool TrackingSuppression::HoldsDrone() const {
  const auto below = std::min(harmonics_, static_cast<int64_t>(std::floor(search_.Top() / F0())));
  int64_t held = 0;
  for (int64_t i = 0; i < below; ++i) held += (admitted_[i] && gate_[i] >= 0.5) ? 1 : 0;
  return held >= kLockMin;
}

void TrackingSuppression::KeepInRange() {
  const double low = kTwoPi * lo_ * hop_ / fs_, high = kTwoPi * hi_ * hop_ / fs_;
  if (!(low <= phi0_ && phi0_ <= high)) {
    phi0_ = std::clamp(phi0_, low, high);
    rate_ = 0.0;
  }
}

int64_t TrackingSuppression::LobeCentre(int64_t i, double f0) const {
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(i + 1) * f0 / bw_));
}

void TrackingSuppression::LobeOf(int64_t i, double f0, int64_t& centre, double& offset, Complex* lobe) const {
  const double nu = static_cast<double>(i + 1) * f0 / bw_;
  const double rounded = std::nearbyint(nu);
  centre = static_cast<int64_t>(rounded);
  offset = nu - rounded;
  lobeTable_.Lobe(offset, lobe);
}

// Prediction, joint residual, innovation, scales and the summed subtraction
// of frame m. Each harmonic's lobe is computed once, for its prediction, and
// kept in a small ring until no later harmonic's prediction reaches its
// estimation bins: then its residual and subtraction are taken with the same
// lobe. Every bin's sums run over the harmonics in the same order as with
// one pass after the other. When harmonics crowd within a few bins (tiny
// frames against the fundamental) a lobe leaves the ring early and is
// computed again once it is complete.
void TrackingSuppression::Predict(const float* spectrum) {
  // Predictions and subtractions are held in the touched bins only; the
  // search borrowed the subtractions' doubles it writes since the last frame.
  for (int64_t i = 0; i < touchedCount_; ++i) {
    predicted_[touchedBins_[i]] = removed_[touchedBins_[i]] = {};
    touched_[touchedBins_[i]] = 0;
  }
  touchedCount_ = 0;
  double* scratch = SearchScratch();
  const int64_t written = search_.WorkBins();
  std::fill(scratch, scratch + written, 0.0);
  std::fill(scratch + bins_, scratch + bins_ + written, 0.0);
  for (int64_t k = 0; k < bins_; ++k) frameNow_[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
  const double f0 = F0();
  const Complex advance = Turn(phi0_);
  Complex rotation = advance;
  phase_ += phi0_;
  if (framesSinceStart_ == settledFrom_) {
    anchorPhase_ = phase_;
    anchorFrame_ = framesSinceStart_;
  }
  constexpr int64_t kRing = 8;
  // A harmonic's prediction reaches down to its centre - 6; its estimation
  // bins up to its centre + 2.
  constexpr auto kReachBelow = static_cast<int64_t>(kSubtractHalf);
  constexpr auto kReachAbove = static_cast<int64_t>(kEstimateHalf);
  HarmonicLobe ring[kRing];
  HarmonicLobe again;
  int64_t done = 0;  // harmonics whose residual and subtraction are taken
  auto finish = [&](int64_t q) {
    const HarmonicLobe* lobe = &ring[q % kRing];
    if (active_[q] && lobe->harmonic != q) {
      LobeOf(q, f0, again.centre, again.offset, again.g);
      again.harmonic = q;
      lobe = &again;
    }
    ResidualAndSubtraction(q, *lobe);
  };
  for (int64_t i = 0; i < harmonics_; ++i) {
    active_[i] = static_cast<double>(i + 1) * f0 < okLimit_ ? 1 : 0;
    rotation_[i] = rotation;
    rotation = Mul(rotation, advance);
    prediction_[i] = Mul(model_[i], rotation_[i]);
    lobeEnergyLast_[i] = 0.0;
    if (!active_[i]) continue;
    HarmonicLobe& lobe = ring[i % kRing];
    lobe.harmonic = i;
    LobeOf(i, f0, lobe.centre, lobe.offset, lobe.g);
    // In locals: the stores to the bins would otherwise reload them.
    const Complex p = prediction_[i];
    double energy = 0.0;
    int64_t count = touchedCount_;
    const LobeBins reach = BinsWithin(lobe.offset, lobe.centre, bins_, kSubtractHalf);
    for (int j = reach.first; j <= reach.last; ++j) {
      const int64_t k = lobe.centre + j;
      if (!touched_[k]) {
        touched_[k] = 1;
        touchedBins_[count++] = static_cast<int32_t>(k);
      }
      predicted_[k] += Mul(p, lobe.g[j + kLobeHalfSpan]);
      energy += Norm(lobe.g[j + kLobeHalfSpan]);
    }
    touchedCount_ = count;
    lobeEnergyLast_[i] = energy;
    // Centres rise with the harmonic number: harmonics whose estimation
    // bins lie below this one's reach are complete.
    while (done < i && LobeCentre(done, f0) + kReachAbove < lobe.centre - kReachBelow) finish(done++);
  }
  while (done < harmonics_) finish(done++);
}

// The innovation from the joint residual, the scales, and the subtraction of
// harmonic i, once every prediction reaching its estimation bins is summed.
void TrackingSuppression::ResidualAndSubtraction(int64_t i, const HarmonicLobe& lobe) {
  const Complex p = prediction_[i];
  const Complex* g = lobe.g;
  const int64_t centre = lobe.centre;
  Complex e{};
  double g2 = 0.0, x2 = 0.0;
  if (active_[i]) {
    const LobeBins estimation = BinsWithin(lobe.offset, lobe.centre, bins_, kEstimateHalf);
    for (int j = estimation.first; j <= estimation.last; ++j) {
      const int64_t k = centre + j;
      const Complex gk = g[j + kLobeHalfSpan];
      const Complex xk{frameNow_[k].real(), frameNow_[k].imag()};
      e += TimesConj(xk - predicted_[k], gk);
      g2 += Norm(gk);
      x2 += Norm(xk);
    }
  }
  g2 = std::max(g2, 1e-30);
  e /= g2;
  innovation_[i] = e;
  lobeSignal_[i] = x2;
  lobeEnergy_[i] = g2;
  // A shut gate subtracts nothing, whatever the scale.
  if (!active_[i] || gate_[i] == 0.0) return;
  const double p2 = Norm(p);
  double s = graceFrames_ > 0 ? 1.0 : std::min(1.0, kCap * std::sqrt(x2 / std::max(p2 * g2, 1e-300)));
  if (graceFrames_ == 0 && x2 < kAlphaBelow * p2 * g2) {
    const double alpha = RealTimesConj(p + e, p) / std::max(p2, 1e-300);
    s = std::min(s, std::clamp(alpha + 3.0 * std::sqrt(alphaSpread_[i]) + 0.02, 0.0, 1.0));
  }
  const Complex u = (gate_[i] * s) * p;
  if (u == Complex{}) return;
  const LobeBins reach = BinsWithin(lobe.offset, lobe.centre, bins_, kSubtractHalf);
  for (int j = reach.first; j <= reach.last; ++j) {
    const int64_t k = centre + j;
    removed_[k] += Mul(u, g[j + kLobeHalfSpan]);
  }
}

void TrackingSuppression::ProcessFrame(const float* spectrum, const float* steady, const float* transient,
                                       float intensity) {
  const TrackingRates& r = RatesFor(intensity);
  const bool transientNow = TransientFrame(steady, transient);
  if (pending_.valid) {
    if (olderTransient_ || lastTransient_ || transientNow || pending_.partial) {
      Freeze();
    } else {
      Update(r);
    }
  }
  olderTransient_ = lastTransient_;
  lastTransient_ = transientNow;
  Predict(spectrum);
  pending_.valid = true;
  pending_.olderSteady = !olderTransient_;
  pending_.partial = graceFrames_ > 0;
  if (graceFrames_ > 0) --graceFrames_;
  ++frame_;
  ++framesSinceStart_;
}

void TrackingSuppression::WriteBins(float* spectrum) const {
  for (int64_t t = 0; t < touchedCount_; ++t) {
    const int64_t k = touchedBins_[t];
    const Complex x{frameNow_[k].real(), frameNow_[k].imag()};
    const Complex y = 2.0 * (x - removed_[k]);
    spectrum[2 * k] = static_cast<float>(y.real());
    spectrum[2 * k + 1] = static_cast<float>(y.imag());
  }
}

void TrackingSuppression::RewindToStart() {
  // The models hold the amplitudes of frame F - 2 (F frames seen); frame 0
  // predicts from those of frame -1.
  const int64_t seen = framesSinceStart_;
  if (seen >= 2) {
    const int64_t since = framesSinceStart_ - 1 - anchorFrame_;
    const double perHop = anchorFrame_ >= 0 && since >= kMeanAdvanceFrames
                              ? (phase_ - anchorPhase_) / static_cast<double>(since)
                              : phi0_;
    const Complex back = Turn(-perHop * static_cast<double>(seen - 1));
    Complex turn = back;
    for (int64_t i = 0; i < harmonics_; ++i) {
      model_[i] = Mul(model_[i], turn);
      coherent_[i] = Mul(coherent_[i], turn);
      slow_[i].Turn(turn);
      turn = Mul(turn, back);
    }
  }
  std::fill(framePrevious_.begin(), framePrevious_.end(), std::complex<float>{});
  olderTransient_ = lastTransient_ = true;
  pending_ = {};
  framesSinceStart_ = 0;
  phase_ = anchorPhase_ = 0.0;
  settledFrom_ = kSettleFrames;
  anchorFrame_ = -1;
  graceFrames_ = seen >= 2 ? kRewindGraceFrames : 0;
}

size_t TrackingSuppression::StateBytes(const TrackingGeometry& g) {
  const double bw = g.sampleRate / static_cast<double>(g.frameSize);
  const auto harmonics = static_cast<size_t>(HarmonicsBelow(
      0.5 * g.sampleRate - 2.0 * bw, static_cast<double>(kLowestFundamental) * (1.0 - kRangeShare)));
  const auto bins = static_cast<size_t>(g.binCount);
  const auto candidates = static_cast<size_t>(FundamentalSearch::CandidateCapacity(
      g.sampleRate, g.frameSize, static_cast<double>(kHighestFundamental)));
  const size_t perHarmonic = 5 * sizeof(Complex) + 12 * sizeof(double) + 3 * sizeof(uint8_t) +
                             sizeof(WeightedCoherentAverage);
  const size_t perBin = 2 * sizeof(std::complex<float>) + 3 * sizeof(Complex) + 2 * sizeof(uint8_t) +
                        sizeof(int32_t);
  const auto searchBins = static_cast<size_t>(FundamentalSearch::PeakBins(g.binCount, g.frameSize, g.sampleRate));
  return harmonics * perHarmonic + bins * perBin + (3 * candidates + searchBins) * sizeof(double);
}

}  // namespace quelo
