/*
 * Turns an intensity and a frame length into per-frame smoothing weights, plus two waits counted
 * in frames.
 */
#include "dsp/tracking/tracking_rates.h"

#include <cmath>

namespace quelo {

namespace {
double Weight(double frameSeconds, double tau) { return 1.0 - std::exp(-frameSeconds / tau); }
}  // namespace

TrackingRates TrackingRatesFor(float intensity, double frameSeconds) {
  const double raw = static_cast<double>(intensity);
  // NaN fails the first comparison and so becomes 0.
  const double i = raw > 0.0 ? (raw < 1.0 ? raw : 1.0) : 0.0;
  TrackingRates r{};
  r.intensity = i;
  // Tau shrinks geometrically: i = 0.5 gives 0.5 * sqrt(0.18), about 0.21 s.
  r.beta = Weight(frameSeconds, 0.5 * std::pow(0.09 / 0.5, i));
  r.loopWeight = Weight(frameSeconds, 0.2 * std::pow(0.07 / 0.2, i));
  r.admitCoherence = 0.6 - 0.35 * i;
  r.innovationRelease = Weight(frameSeconds, 0.1);
  r.statistics = Weight(frameSeconds, 0.5);
  r.steadySpectrum = Weight(frameSeconds, 0.5);
  // A frame count, not a weight, so it grows as frames get shorter.
  r.forgetFrames = 1.0 / frameSeconds;
  r.loneSteadyFrames = 2.0 / frameSeconds;
  r.evidenceLeak = Weight(frameSeconds, 1.0);
  r.alphaSpread = Weight(frameSeconds, 0.25);
  return r;
}

}  // namespace quelo
