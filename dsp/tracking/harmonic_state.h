// What the tracking stage knows about each harmonic of the fundamental.
//
// One array per quantity, indexed by n - 1, so that a pass over the
// harmonics reads each quantity from consecutive memory (and can later
// take several harmonics per vector lane); `HarmonicStates::At(i)` gives a
// view that reads as one harmonic's record. The model learns one frame
// late: the prediction group holds the pending frame's quantities from its
// prediction until the update of the next frame reads them.
//
// Contract: Allocate is the only call that allocates; every other call is
// real-time safe. A view holds references into the arrays: it is valid
// until the next Allocate.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/tracking/weighted_coherent_average.h"

namespace quelo::tracking {

using Complex = std::complex<double>;

struct Harmonic;

struct HarmonicStates {
  // The model.
  std::vector<Complex> model;  // a_n: the drone harmonic's amplitude at the current frame
  // Prediction and innovation of the pending frame.
  std::vector<Complex> prediction;    // p_n = a_n exp(i n phi0)
  std::vector<Complex> innovation;    // e_n, from the joint residual: A_n = p_n + e_n
  std::vector<Complex> rotation;      // exp(i n phi0) of that frame
  std::vector<double> lobeSignal;     // x2: sum |X_k|^2 over the estimation bins
  std::vector<double> lobeEnergy;     // g2: sum |G_n(k)|^2 over the estimation bins
  std::vector<double> lobeEnergyLast; // sum |G_n(k)|^2 over the subtraction bins (the transient test)
  std::vector<uint8_t> active;        // ok: n F0 below half the rate less two bins
  // Admission statistics.
  std::vector<Complex> coherent;       // b_n: slow coherent average of A_n, rotating at n F0
  std::vector<double> meanMagnitude;   // Q_n: slow mean of |A_n|
  std::vector<double> squaredWeights;  // S2_n: the squared weights times |A_n|^2
  std::vector<double> meanFit;         // F_n: slow mean of fit_n |A_n|
  // Gate.
  std::vector<double> innovationPower;  // R_n: instant rise, slow release
  std::vector<double> evidence;         // Z_n: log-evidence that subtracting p_n removes energy, in [-8, 8]
  std::vector<double> gate;             // g_n: 0 ... 1, in steps of 1/2
  std::vector<double> closedFor;        // frames the gate has been shut
  std::vector<double> alphaLast;        // the last alpha_n = Re(A_n conj p_n) / |p_n|^2
  std::vector<double> alphaSpread;      // the spread of its frame-to-frame change
  // The slow estimate, for a harmonic whose lobe louder material shares.
  std::vector<WeightedCoherentAverage> slow;
  // Flags.
  std::vector<uint8_t> admitted;  // a drone harmonic: modelled and, with its gate open, subtracted
  std::vector<uint8_t> crowded;   // admitted on the slow estimate; its model is that estimate

  // Bytes Allocate takes per harmonic: 5 complex, 12 doubles, 3 flags, the
  // slow estimate.
  static constexpr size_t kBytesPerHarmonic =
      5 * sizeof(Complex) + 12 * sizeof(double) + 3 * sizeof(uint8_t) + sizeof(WeightedCoherentAverage);

  void Allocate(int64_t count);
  // The state before any frame: nothing admitted, nothing learned. The
  // pending frame's quantities are left (they are written before use).
  void Reset();
  Harmonic At(int64_t i);
};

// One harmonic's state, read and written through references into the
// arrays.
struct Harmonic {
  double number;  // n
  Complex& model;
  Complex& prediction;
  Complex& innovation;
  // Between the two passes of an update it holds instead the model's start
  // for the turn (the shown value, or the slow estimate of a crowded one).
  Complex& rotation;
  // Between the two passes of an update it holds instead 1 where a newly
  // admitted harmonic's model starts from its shown value, 0 elsewhere.
  double& lobeSignal;
  double& lobeEnergy;
  double& lobeEnergyLast;
  uint8_t& active;
  Complex& coherent;
  double& meanMagnitude;
  double& squaredWeights;
  double& meanFit;
  double& innovationPower;
  double& evidence;
  double& gate;
  double& closedFor;
  double& alphaLast;
  double& alphaSpread;
  WeightedCoherentAverage& slow;
  uint8_t& admitted;
  uint8_t& crowded;

  // No longer admitted: the admission statistics and the gate start again;
  // the model (and with it the innovation power and the slow estimate) too
  // unless it is kept.
  void Forget(bool keepModel) const;
  // Where n F0 is not below half the rate less two bins nothing is kept.
  void ClearIfInactive() const;
};

inline Harmonic HarmonicStates::At(int64_t i) {
  const auto k = static_cast<size_t>(i);
  return {static_cast<double>(i + 1), model[k],           prediction[k],     innovation[k],     rotation[k],
          lobeSignal[k],              lobeEnergy[k],      lobeEnergyLast[k], active[k],         coherent[k],
          meanMagnitude[k],           squaredWeights[k],  meanFit[k],        innovationPower[k], evidence[k],
          gate[k],                    closedFor[k],       alphaLast[k],      alphaSpread[k],    slow[k],
          admitted[k],                crowded[k]};
}

// Inline, like At: a view passed to a call out of line would be built in
// memory, every reference of it.
inline void Harmonic::Forget(bool keepModel) const {
  if (!keepModel) {
    model = {};
    innovationPower = 0.0;
    slow = {};
  }
  crowded = 0;
  coherent = {};
  meanMagnitude = squaredWeights = meanFit = 0.0;
  admitted = 0;
  evidence = gate = closedFor = 0.0;
}

inline void Harmonic::ClearIfInactive() const {
  if (!active) {
    model = coherent = {};
    slow = {};
  }
}

}  // namespace quelo::tracking
