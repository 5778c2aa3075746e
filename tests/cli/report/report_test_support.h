// Measurements of known signals for the report's and the picture's tests.
#pragma once

#include <cmath>
#include <vector>

#include "cli/report/drone_report.h"

namespace quelo::test {

// `seconds` of a drone at `fundamentalHz` (harmonic n at amplitude 0.1 / n,
// every one below half the rate), cleaned to a tenth of it (-20 dB), as the
// median method (below a sixteenth of the rate) or every harmonic treats it;
// measured as set to `settingHz` (0: the drone's).
inline cli::DroneReport CleanedDroneReport(double rate, double fundamentalHz, double seconds, bool everyHarmonic = false,
                                      double droneAmplitude = 0.1, double settingHz = 0) {
  const int64_t frames = int64_t(rate * seconds);
  std::vector<float> in(frames), out(frames);
  for (int64_t i = 0; i < frames; ++i) {
    for (int n = 1; n * fundamentalHz < rate / 2; ++n)
      in[i] += float(droneAmplitude / n * std::sin(2 * M_PI * n * fundamentalHz * i / rate + n));
    out[i] = 0.1f * in[i];
  }
  cli::DroneMethod method{everyHarmonic ? "tracking" : "median", everyHarmonic};
  cli::DroneAnalysisSettings settings{rate, 1, frames, settingHz ? settingHz : fundamentalHz, method.TreatedBelowHz(rate)};
  cli::DroneAnalyser analyser(settings);
  analyser.Add(in.data(), out.data(), frames);
  return cli::DroneReport{"in.wav", method.name, analyser.Finish(), std::nullopt, std::nullopt};
}

}  // namespace quelo::test
