/*
 * Keeps a running mean of complex amplitudes, each weighted by the inverse of a tracked
 * interference power; the estimate and its significance are ratios of the decayed sums, so turning
 * the complex sum alone rotates the estimate.
 */
#include "dsp/tracking/weighted_coherent_average.h"

#include <algorithm>

#include "dsp/tracking/complex_math.h"

namespace quelo {

using tracking::Norm;

void WeightedCoherentAverage::Turn(const Complex& r) { sum = tracking::Mul(sum, r); }

void WeightedCoherentAverage::Add(const Complex& amplitude, double floor, double rate, double release) {
  // Taken before this frame joins the sums; on the first frame the estimate is zero, so
  // significance then comes out at most 1.
  const double deviation = Norm(amplitude - Estimate());
  noise = std::max(deviation, noise + release * (deviation - noise));
  const double power = noise + floor + 1e-30;
  const double w = rate / power;
  sum = (1.0 - rate) * sum + w * amplitude;
  weight = (1.0 - rate) * weight + w;
  spread = (1.0 - rate) * (1.0 - rate) * spread + w * w * power;
}

WeightedCoherentAverage::Complex WeightedCoherentAverage::Estimate() const {
  return weight > 0.0 ? sum / weight : Complex{};
}

double WeightedCoherentAverage::Significance() const {
  const double variance = spread / std::max(weight * weight, 1e-300);
  return Norm(Estimate()) / std::max(variance, 1e-300);
}

}  // namespace quelo
