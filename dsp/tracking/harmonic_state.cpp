/*
 * Sizes the per-harmonic arrays, then returns them to their starting values in place. Allocation
 * zeroes everything, the alpha pair included, so Reset must follow it for alpha to start at 1.
 */
#include "dsp/tracking/harmonic_state.h"

#include <algorithm>

namespace quelo::tracking {

void HarmonicStates::Allocate(int64_t count) {
  const auto h = static_cast<size_t>(count);
  for (auto* v : {&model, &coherent, &prediction, &innovation, &rotation}) v->assign(h, {});
  for (auto* v : {&innovationPower, &evidence, &gate, &closedFor, &meanMagnitude, &squaredWeights, &meanFit,
                  &lobeEnergyLast, &alphaLast, &alphaSpread, &lobeSignal, &lobeEnergy}) {
    v->assign(h, 0.0);
  }
  for (auto* v : {&admitted, &active, &crowded}) v->assign(h, 0);
  slow.assign(h, {});
}

// Fills without resizing, so views taken earlier stay valid.
void HarmonicStates::Reset() {
  std::fill(model.begin(), model.end(), Complex{});
  std::fill(coherent.begin(), coherent.end(), Complex{});
  for (auto* v : {&innovationPower, &evidence, &gate, &closedFor, &meanMagnitude, &squaredWeights, &meanFit,
                  &lobeEnergyLast}) {
    std::fill(v->begin(), v->end(), 0.0);
  }
  // No change seen yet: alpha starts at 1 with a wide spread.
  std::fill(alphaLast.begin(), alphaLast.end(), 1.0);
  // Keeps the subtraction's fade from biting early: at alpha 0.1, 0.1 + 3 * sqrt(1) + 0.02 clamps
  // to 1, where a zero spread would give 0.12.
  std::fill(alphaSpread.begin(), alphaSpread.end(), 1.0);
  std::fill(admitted.begin(), admitted.end(), 0);
  std::fill(slow.begin(), slow.end(), WeightedCoherentAverage{});
  std::fill(crowded.begin(), crowded.end(), 0);
}

}  // namespace quelo::tracking
