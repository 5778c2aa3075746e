// The tracking method's loop on the fundamental's phase.
//
// Each admitted, uncrowded harmonic gives a phase error Im(A conj p) /
// (|p|^2 + |e|^2), weighted by (fit |p|^2 / (|p|^2 + |e|^2))^4 times its
// gate; the pooled error E = sum n eph w / sum n^2 w is the fundamental's.
// The loop's speed r = sum n^2 fit^4 / sum n^2 over the admitted harmonics
// below 5 kHz slows it where their lobes are covered: the poles sit at
// 1 - b, b = loopWeight sqrt(r), and (w + b)^3 expanded gives the gains
// (kp beside the model's own beta, which acts as a proportional path in
// parallel). The loop's state, its jumps to the search's estimate and the
// models' turn are TrackingSuppression's (dsp/tracking/phase_loop.cpp).
//
// Plain value types; real-time safe.
#pragma once

#include <algorithm>

#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/harmonic_state.h"
#include "dsp/tracking/tracking_constants.h"
#include "dsp/tracking/tracking_rates.h"

namespace quelo::tracking {

struct LoopSums {
  double errorSum = 0.0, errorNorm = 0.0;  // sum n eph w, sum n^2 w
  double fitSum = 0.0, fitNorm = 0.0;      // sum n^2 fit^4, sum n^2

  // Adds a harmonic after its admission step; `f0` the loop's fundamental.
  void Add(const Harmonic& h, double fit, double f0);
  double Error() const;  // E, 0 where the weights vanish
  double Speed() const;  // r, 0 with no harmonic counted
};

struct LoopGains {
  double kp, ki, k3;  // proportional (beyond beta), integral, and the rate's integral
};

LoopGains LoopGainsFor(double speed, const TrackingRates& r);

// Inline: called per harmonic in the update, with a view built there.
inline void LoopSums::Add(const Harmonic& h, double fit, double f0) {
  const double n = h.number;
  const Complex p = h.prediction, e = h.innovation, a = p + e;
  const double p2 = Norm(p), r2 = Norm(e);
  const double den = p2 + r2 + 1e-300;
  const double phaseError = ImagTimesConj(a, p) / den;
  // A crowded harmonic's slow model neither steers nor slows the loop.
  const double w = h.active && !h.crowded ? fit * p2 / den : 0.0;
  const double weight = (w * w) * (w * w) * h.gate;
  errorSum += n * phaseError * weight;
  errorNorm += n * n * weight;
  if (h.admitted && !h.crowded && h.active && n * f0 <= kSearchTop) {
    fitSum += n * n * (fit * fit) * (fit * fit);
    fitNorm += n * n;
  }
}

inline double LoopSums::Error() const { return errorNorm > 1e-12 ? errorSum / errorNorm : 0.0; }

inline double LoopSums::Speed() const { return fitNorm > 0.0 ? std::max(fitSum / fitNorm, 0.0) : 0.0; }

}  // namespace quelo::tracking
