// The tracking method's per-frame rates from the intensity.
//
// Every rate comes from a time constant in seconds, w(tau) = 1 -
// exp(-frame / tau) with frame = hop / rate seconds, so that a notch has
// the same width in Hz and the loop the same speed at every sample rate.
// Intensity 0 is gentle (narrow notch, slow loop, only clearly coherent
// harmonics admitted), 1 the strongest:
//   model tau   = 0.5 s * (0.09/0.5)^i   (notch width, onset tracking)
//   loop tau_l  = 0.2 s * (0.07/0.2)^i
//   c_on        = 0.6 - 0.35 i           (coherence that admits a harmonic)
// The intensity is clamped to [0, 1]; NaN counts as 0.
// Pure function; real-time safe.
#pragma once

namespace quelo {

struct TrackingRates {
  double intensity;     // the clamped intensity these rates belong to
  double beta;          // model learning rate per frame (before the per-harmonic factor)
  double loopWeight;    // w(tau_l): the loop's poles sit at 1 - loopWeight * sqrt(r)
  double admitCoherence;
  double innovationRelease;  // w(0.1 s)
  double statistics;         // w(0.5 s): admission statistics
  double steadySpectrum;     // w(0.5 s): the steadiness-weighted spectrum
  double loneSteadyFrames;   // frames the fundamental passes in a row to show a drone by itself (2 s)
  double forgetFrames;       // frames a closed gate waits before its harmonic is forgotten (1 s)
  double evidenceLeak;       // w(1 s)
  double alphaSpread;        // w(0.25 s)
};

TrackingRates TrackingRatesFor(float intensity, double frameSeconds);

}  // namespace quelo
