#include "dsp/tracking/admission.h"

#include <algorithm>
#include <cmath>

#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/tracking_constants.h"

namespace quelo::tracking {

namespace {

constexpr double kGateStep = 0.5;
constexpr double kAdmitChance = 4.0;          // coh * neff above chance
constexpr double kFitMin = 0.5;               // F/Q: lobe-shaped
constexpr double kCrowdedSignificance = 8.0;  // |estimate|^2 over its variance that admits
constexpr double kCrowdedFloor = 1e-4;        // of the lobe's power: the quietest frame's interference
constexpr double kOwnSignificance = 2.0;      // the average's significance a harmonic passing its own test needs
constexpr double kFallShare = 1.0 / 16.0;     // the lobe re the prediction below which the drone fell

struct AdmissionStatistics {
  double magnitude;    // |A|
  double fit;          // min(1, |A|^2 g2 / x2)
  double coherence;    // |b|^2 / Q^2: 1 for a steady partial, about 1/neff for a random phase
  double effective;    // neff = Q^2 / S2
  double meanLobeFit;  // F / Q
};

// The alpha spread and the innovation power; returns the frame's evidence
// l, the log-likelihood ratio of the drone as predicted over none.
double EvidenceOfFrame(const Harmonic& h, const Complex& a, const TrackingRates& r) {
  const Complex p = h.prediction;
  const double p2 = Norm(p), r2 = Norm(h.innovation);
  const double evidenceFloor = 1e-9 * h.lobeSignal / h.lobeEnergy + 1e-30;
  double alpha = RealTimesConj(a, p) / std::max(p2, 1e-300);
  alpha = p2 > 0.0 ? std::clamp(alpha, -4.0, 4.0) : 1.0;
  h.alphaSpread += r.alphaSpread * (0.5 * (alpha - h.alphaLast) * (alpha - h.alphaLast) - h.alphaSpread);
  h.alphaLast = alpha;
  // Instant rise, slow release.
  h.innovationPower = std::max(r2, h.innovationPower + r.innovationRelease * (r2 - h.innovationPower));
  return std::clamp((2.0 * RealTimesConj(a, p) - p2) / (h.innovationPower + evidenceFloor), -kEvidenceMax,
                    kEvidenceMax);
}

AdmissionStatistics UpdateStatistics(const Harmonic& h, const Complex& a, double bs) {
  const Complex rotated = Mul(h.coherent, h.rotation);
  const double magnitude = std::sqrt(Norm(a));
  h.coherent = rotated + bs * (a - rotated);
  h.meanMagnitude += bs * (magnitude - h.meanMagnitude);
  h.squaredWeights = (1.0 - bs) * (1.0 - bs) * h.squaredWeights + bs * bs * magnitude * magnitude;
  const double fit = std::min(magnitude * magnitude * h.lobeEnergy / std::max(h.lobeSignal, 1e-300), 1.0);
  h.meanFit += bs * (fit * magnitude - h.meanFit);
  const double q2 = std::max(h.meanMagnitude * h.meanMagnitude, 1e-300);
  return {magnitude, fit, Norm(h.coherent) / q2, q2 / std::max(h.squaredWeights, 1e-300),
          h.meanFit / std::max(h.meanMagnitude, 1e-300)};
}

bool PassesOwnTest(const AdmissionStatistics& s, double admitCoherence) {
  return s.coherence > admitCoherence && s.coherence * s.effective > kAdmitChance && s.meanLobeFit > kFitMin;
}

// Admits on the own test (the slow estimate above chance too: under speech,
// chance coherence over 0.5 s admitted absent harmonics, an odd-only
// drone's even ones), or as crowded on the slow estimate alone. Returns
// whether the own test admitted it now.
bool Admit(const Harmonic& h, const Complex& a, bool own, const AdmissionContext& c, double slowRelease) {
  // A drone of few harmonics against the many below 5 kHz (hum whose upper
  // ones are weak) never lifts the comb at the loop: a fundamental steady
  // for seconds opens the admission in its place.
  const bool allowed = c.seriesHeld && h.active && (c.combOk || c.fundamentalSteady);
  const bool newly =
      !h.admitted && own && allowed && (!c.weightedAdmission || h.slow.Significance() > kOwnSignificance);
  if (newly) {
    h.evidence = kEvidenceMax;
    h.admitted = 1;
  }
  h.slow.Turn(h.rotation);
  // A lobe without energy (digital silence) says nothing of a drone that
  // may start later: taken in, its near-zero interference would outweigh
  // every later frame for minutes.
  if (h.lobeSignal > c.silentLobe) {
    h.slow.Add(a, kCrowdedFloor * h.lobeSignal / h.lobeEnergy, c.slowRate, slowRelease);
  }
  if (c.weightedAdmission && !h.admitted && !own && allowed && h.slow.Significance() > kCrowdedSignificance) {
    h.evidence = kEvidenceMax;
    h.admitted = h.crowded = 1;
  }
  if (own) h.crowded = 0;
  return newly;
}

// Z leaks toward the top and sums the evidence; the gate follows its sign
// in two frames; a second shut forgets the harmonic (its model kept).
void MoveGate(const Harmonic& h, double evidence, const TrackingRates& r) {
  h.evidence += r.evidenceLeak * (kEvidenceMax - h.evidence);
  h.evidence = h.admitted ? std::clamp(h.evidence + evidence, -kEvidenceMax, kEvidenceMax) : 0.0;
  const double target = (h.admitted && h.evidence > 0.0) ? 1.0 : 0.0;
  h.gate = target > h.gate ? std::min(h.gate + kGateStep, target) : std::max(h.gate - kGateStep, target);
  h.closedFor = h.gate <= 0.0 ? h.closedFor + 1.0 : 0.0;
  if (h.admitted && h.closedFor > r.forgetFrames) h.Forget(true);
}

}  // namespace

AdmissionStep AdmitAndGate(HarmonicStates& states, int64_t i, const AdmissionContext& c, const TrackingRates& r) {
  const Harmonic h = states.At(i);
  const Complex a = h.prediction + h.innovation;
  const double evidence = EvidenceOfFrame(h, a, r);
  const AdmissionStatistics s = UpdateStatistics(h, a, r.statistics);
  // A harmonic's own test admits it only while the series as a whole (as
  // of the last update) shows a drone; speech is seldom coherent at many
  // harmonics of the fundamental at once.
  const bool own = PassesOwnTest(s, r.admitCoherence);
  // The crowded-lobe estimate's interference power is released like the
  // innovation power.
  const bool newly = Admit(h, a, own, c, r.innovationRelease);
  const Complex shown = h.coherent * (s.magnitude / std::max(h.meanMagnitude, 1e-300));
  const bool snap = newly && Norm(shown) > Norm(h.prediction);
  // Where half the admitted harmonics fall at once, the drone fell (after a
  // loud stretch) or stopped (TrackingSuppression::Update decides).
  const double p2 = Norm(h.prediction);
  const bool fell = c.weightedAdmission && !h.crowded && p2 > 0.0 && h.lobeSignal < kFallShare * p2 * h.lobeEnergy;
  MoveGate(h, evidence, r);
  return {own, snap, fell, s.fit, shown};
}

}  // namespace quelo::tracking
