// The tracking stage's life cycle and its frame: the transient test, the
// deferred update (or the freeze), then the prediction and subtraction.
// The lobe work lives in lobe_subtraction.cpp, the loop and the search in
// phase_loop.cpp, a harmonic's admission and gate in admission.cpp.
#include "dsp/tracking/tracking_suppression.h"

#include <algorithm>
#include <cmath>

#include "cpu/instruction_set.h"
#include "dsp/tracking/admission.h"
#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/detail/energy_sums.h"
#include "dsp/tracking/fundamental_range.h"
#include "dsp/tracking/tracking_constants.h"

namespace quelo {

namespace {

using tracking::Complex;
using tracking::kTwoPi;
using tracking::Mul;
using tracking::Norm;

constexpr double kRangeShare = 0.025;   // the loop and search range: fundamental -+ 2.5 %
constexpr double kNearHalf = 3.0;       // bins the transient test leaves to the harmonics
constexpr double kTransientShare = 0.7;
constexpr double kFarShare = 0.5;       // floor of the transient test's denominator
constexpr double kSeriesShare = 0.15;   // of the harmonics below 5 kHz passing their own test
constexpr double kCrowdedSeconds = 4.0; // the crowded-lobe average's time constant
constexpr int64_t kSearchEvery = 4;
constexpr double kSilentAmplitude = 1e-6;  // a sine below -120 dB re full scale is no drone
constexpr int64_t kMeanAdvanceFrames = 8;   // fewer frames since the loop settled: phi0 itself
constexpr int64_t kRewindGraceFrames = 2;   // partly empty windows after a rewind

using tracking_detail::EnergySums;
using tracking_detail::kEnergyLanes;

// The fast path's energy sums (dsp/tracking/detail/energy_sums.h) one bin
// at a time, for a build without the vector units.
EnergySums EnergyInLanes(const float* steady, const float* transient, const uint8_t* near, int64_t bins) {
  double total[kEnergyLanes] = {}, far[kEnergyLanes] = {}, transientFar[kEnergyLanes] = {};
  int64_t k = 1;
  for (; k + kEnergyLanes <= bins - 1; k += kEnergyLanes) {
    for (int l = 0; l < kEnergyLanes; ++l) {
      const double t = transient[k + l];
      const double full = static_cast<double>(steady[k + l]) + t;
      total[l] += full * full;
      far[l] += near[k + l] == 0 ? full * full : 0.0;
      transientFar[l] += near[k + l] == 0 ? t * t : 0.0;
    }
  }
  return tracking_detail::FinishEnergySums(steady, transient, near, k, bins, total, far, transientFar);
}

EnergySums EnergyOnPath(InstructionSet path, const float* steady, const float* transient, const uint8_t* near,
                        int64_t bins) {
#if QUELO_X86_PATHS
  if (path == InstructionSet::kAvx2) return tracking_detail::EnergySumsAvx2(steady, transient, near, bins);
  if (path == InstructionSet::kSse2) return tracking_detail::EnergySumsSse2(steady, transient, near, bins);
#else
  (void)path;
#endif
  return EnergyInLanes(steady, transient, near, bins);
}

int64_t HarmonicsBelow(double okLimit, double lowestF0) {
  return std::max<int64_t>(1, static_cast<int64_t>(std::floor(okLimit / lowestF0)));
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
  // A sine of amplitude s shows as s N / 4 at its lobe's centre.
  silentLobe_ = (kSilentAmplitude * n_ / 4.0) * (kSilentAmplitude * n_ / 4.0);
  lobeTable_ = HannLobeTable(g.frameSize);
  search_.Init(bins_, g.frameSize, g.hop, fs_, static_cast<double>(kHighestFundamental));
  search_.SetRule(rule_);
  search_.SetFramePath(path_);
  capacity_ = HarmonicsBelow(okLimit_, static_cast<double>(kLowestFundamental) * (1.0 - kRangeShare));
  state_.Allocate(capacity_);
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
  state_.Reset();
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
  fundamentalSteady_ = false;
  fundamentalRun_ = 0;
  haveCandidate_ = candidateTrusted_ = candidateStrong_ = false;
  candidate_ = 0.0;
  candidateFrame_ = 0;
  frame_ = 0;
  updates_ = 0;
  lastSeriesPass_ = -tracking::kSeriesPassUpdates - 1;
  framesSinceStart_ = 0;
  pending_ = {};
  phase_ = anchorPhase_ = 0.0;
  settledFrom_ = tracking::kSettleFrames;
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

// The spine: frame m's transient test, the update of frame m - 1 now that
// its neighbours are known (frozen if m - 2, m - 1 or m is transient: a
// click lies in three frames), then frame m's prediction and subtraction,
// kept pending for the next frame's update.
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
    const Complex ga = state_.gate[i] * state_.model[i];
    modelEnergy += Norm(ga) * state_.lobeEnergyLast[i];
    if (!(fn < okLimit_)) continue;
    const double nu = fn / bw_;
    const auto centre = static_cast<int64_t>(std::nearbyint(nu));
    // Without a branch per bin: a flag once set stays.
    const int64_t first = std::max<int64_t>(0, centre - nearSpan), last = std::min(bins_ - 1, centre + nearSpan);
    for (int64_t k = first; k <= last; ++k) {
      near[k] = static_cast<uint8_t>(near[k] | (std::fabs(nu - static_cast<double>(k)) <= kNearHalf ? 1 : 0));
    }
  }
  double total = 0.0, far = 0.0, transientFar = 0.0;
  if (path_ == InstructionSet::kScalar) {
    for (int64_t k = 1; k < bins_ - 1; ++k) {
      const double t = transient[k];
      const double full = static_cast<double>(steady[k]) + t;
      total += full * full;
      if (!near[k]) {
        far += full * full;
        transientFar += t * t;
      }
    }
  } else {
    const EnergySums sums = EnergyOnPath(path_, steady, transient, near.data(), bins_);
    total = sums.total;
    far = sums.far;
    transientFar = sums.transientFar;
  }
  total -= 4.0 * modelEnergy;
  const double denominator = std::max(far, kFarShare * total);
  const double share = denominator > 0.0 ? std::min(1.0, transientFar / denominator) : 0.0;
  return share > kTransientShare;
}

// A frame near a transient: the model is only carried forward.
void TrackingSuppression::Freeze() {
  for (int64_t i = 0; i < harmonics_; ++i) {
    const tracking::Harmonic h = state_.At(i);
    h.model = h.prediction;
    h.coherent = Mul(h.coherent, h.rotation);
    h.slow.Turn(h.rotation);
    h.ClearIfInactive();
  }
  std::swap(frameNow_, framePrevious_);
}

// The update of the pending frame (m - 1), applied at frame m: each
// harmonic's admission and gate, feeding the loop's sums; then the loop's
// turn of the models, the steadiness-weighted spectrum and the search.
void TrackingSuppression::Update(const TrackingRates& r) {
  // A guide that finds only a narrow series (notes on a few harmonics look
  // alike) opens the admission only where the stage's own gates would.
  const bool shown = guided_ ? guide_.drone && (broadSeries_ || seriesHeld_) : seriesHeld_;
  const bool allowed = guided_ ? guide_.drone && (broadSeries_ || combOk_ || fundamentalSteady_) : combOk_;
  const tracking::AdmissionContext context{shown, allowed, weightedAdmission_ && fundamentalSteady_,
                                           silentLobe_, weightedAdmission_,
                                           1.0 - std::exp(-frameSeconds_ / kCrowdedSeconds)};
  const double f0 = F0();
  tracking::LoopSums sums;
  SeriesTally tally;
  for (int64_t i = 0; i < harmonics_; ++i) {
    const tracking::Harmonic h = state_.At(i);
    tracking::AdmissionStep step = tracking::AdmitAndGate(state_, i, context, r);
    if (guided_) FollowGuide(i, step);
    tally.Add(h, step, h.active && h.number * f0 <= tracking::kSearchTop);
    sums.Add(h, step.fit, f0);
    // What the models' turn needs, in place of the pending quantities it
    // no longer reads (a crowded harmonic is never snapped): 1 starts from
    // what it showed, 2 takes the frame's amplitude if the series fell.
    h.lobeSignal = step.snap ? 1.0 : (step.fell ? 2.0 : 0.0);
    h.rotation = h.crowded ? h.slow.Estimate() : (step.fell && !step.snap ? h.prediction + h.innovation : step.shown);
  }
  TakeSeriesTally(tally, r);
  // Where half the admitted harmonics fell at once, the drone fell (after a
  // loud stretch) or stopped: their models take the frame's amplitude at
  // once instead of subtracting the old one for a second. A single
  // harmonic's fall is interference, left to the usual learning.
  MoveLoop(sums, r, weightedAdmission_ && tally.admitted >= tracking::kLockMin && 2 * tally.fallen >= tally.admitted);
  UpdateSteadySpectrum(r);
  if (frame_ % kSearchEvery == 0) {
    SearchStep();
  } else {
    combOk_ = search_.CombAt(steadySpectrum_.data(), F0(), SearchScratch()) >= rule_.combMin;
  }
  if (guided_) SteerToGuide();
  KeepInRange();
}

// The series shows a drone while enough of it passes at once, or while the
// fundamental itself has passed without a break for seconds (a drone of
// one to three harmonics, or hum whose upper harmonics notes cover): a
// note's partials that fall on a few harmonics seldom include the
// fundamental, and hold a line that steady for a second or two at most.
// Lines only at every q-th harmonic (q >= 2) are a note's series at q
// times the fundamental, not the drone. The reference's admission
// (weighted admission off) knows only the first rule. A held loop stays
// while the series passes at all (a few harmonics at once under speech),
// whatever their pattern.
void TrackingSuppression::TakeSeriesTally(const SeriesTally& t, const TrackingRates& r) {
  fundamentalRun_ = t.fundamentalPasses ? fundamentalRun_ + 1 : 0;
  fundamentalSteady_ = static_cast<double>(fundamentalRun_) >= r.loneSteadyFrames;
  const bool together =
      t.passes >= tracking::kLockMin && static_cast<double>(t.passes) >= kSeriesShare * static_cast<double>(t.counted);
  const bool shows = weightedAdmission_ ? t.passGcd == 1 && (together || fundamentalSteady_) : together;
  seriesHeld_ = shows || HoldsDrone();
  if (t.passes >= tracking::kLockMin || fundamentalSteady_) lastSeriesPass_ = updates_;
  ++updates_;
}

// C_k moves toward X_k conj(X_prev,k) where the frame before the pending
// one was not transient, in the bins the search reads (the rest stay
// zero); the pending frame becomes the previous one either way.
void TrackingSuppression::UpdateSteadySpectrum(const TrackingRates& r) {
  if (pending_.olderSteady) {
    for (int64_t k = 0; k < search_.WorkBins(); ++k) {
      const Complex now{frameNow_[k].real(), frameNow_[k].imag()};
      const Complex before{framePrevious_[k].real(), framePrevious_[k].imag()};
      steadySpectrum_[k] += r.steadySpectrum * (tracking::TimesConj(now, before) - steadySpectrum_[k]);
    }
  }
  std::swap(frameNow_, framePrevious_);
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
    const Complex back = tracking::Turn(-perHop * static_cast<double>(seen - 1));
    Complex turn = back;
    for (int64_t i = 0; i < harmonics_; ++i) {
      const tracking::Harmonic h = state_.At(i);
      h.model = Mul(h.model, turn);
      h.coherent = Mul(h.coherent, turn);
      h.slow.Turn(turn);
      turn = Mul(turn, back);
    }
  }
  std::fill(framePrevious_.begin(), framePrevious_.end(), std::complex<float>{});
  olderTransient_ = lastTransient_ = true;
  pending_ = {};
  framesSinceStart_ = 0;
  phase_ = anchorPhase_ = 0.0;
  settledFrom_ = tracking::kSettleFrames;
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
  const size_t perBin = 2 * sizeof(std::complex<float>) + 3 * sizeof(Complex) + 2 * sizeof(uint8_t) +
                        sizeof(int32_t);
  const auto searchBins = static_cast<size_t>(FundamentalSearch::PeakBins(g.binCount, g.frameSize, g.sampleRate));
  return harmonics * tracking::HarmonicStates::kBytesPerHarmonic + bins * perBin +
         (3 * candidates + searchBins) * sizeof(double);
}

}  // namespace quelo
