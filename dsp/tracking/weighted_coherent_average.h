// A harmonic's amplitude averaged over seconds, each frame weighted by the
// inverse of the interference power in its lobe: the estimate of a drone
// harmonic that louder material shares its lobe with.
//
// Speech leaves gaps in time and frequency; the frames where the lobe is
// quiet carry the information, the loud ones count little. The interference
// power is the frame's squared distance from the estimate so far, risen at
// once and released over about 0.1 s, so that a frame's weight does not
// depend on which way the interference points (a weight taken from the
// frame itself would pull the estimate toward whatever it already holds).
// The variance of the estimate follows from the same powers; Significance
// is |estimate|^2 over it: with no drone harmonic there about 1 on average
// under interference of steady power, and lower where the power comes and
// goes (the power held after a loud frame overstates the quiet ones').
//
// The sum is kept in the harmonic's rotating frame, like the model: turn it
// by every rotation the model takes. Plain value type; real-time safe.
#pragma once

#include <complex>

namespace quelo {

struct WeightedCoherentAverage {
  using Complex = std::complex<double>;

  Complex sum{};        // sum of weight * amplitude, forgotten at `rate` per frame
  double weight = 0.0;  // sum of the weights
  double spread = 0.0;  // sum of weight^2 * interference power
  double noise = 0.0;   // interference power: instant rise, released at `release` per frame

  void Turn(const Complex& rotation);
  // Adds a frame's amplitude (already in the frame `sum` was turned to);
  // `floor` keeps a quiet frame's weight finite (a small share of the
  // lobe's power).
  void Add(const Complex& amplitude, double floor, double rate, double release);
  Complex Estimate() const;
  double Significance() const;
};

}  // namespace quelo
