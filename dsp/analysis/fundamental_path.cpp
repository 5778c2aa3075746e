#include "dsp/analysis/fundamental_path.h"

#include <algorithm>

namespace quelo {

FundamentalPath::FundamentalPath(int64_t candidates, const PathCosts& costs)
    : candidates_(candidates), costs_(costs) {
  // States 0 ... C-1: the drone at a candidate; C: no drone. A path starts
  // in any state, "no drone" free and a candidate at the switch cost.
  value_.assign(static_cast<size_t>(candidates_ + 1), -costs_.switchCost);
  value_[candidates_] = 0.0;
  spread_.assign(static_cast<size_t>(candidates_), 0.0);
  from_.assign(static_cast<size_t>(candidates_), 0);
}

void FundamentalPath::Add(const float* combs) {
  const int64_t c = candidates_;
  const auto none = static_cast<int16_t>(c);
  // The best predecessor among the candidates, less the move cost: two
  // sweeps of max(v(j), best(j -+ 1) - cost).
  for (int64_t j = 0; j < c; ++j) {
    spread_[j] = value_[j];
    from_[j] = static_cast<int32_t>(j);
    if (j > 0 && spread_[j - 1] - costs_.moveCost > spread_[j]) {
      spread_[j] = spread_[j - 1] - costs_.moveCost;
      from_[j] = from_[j - 1];
    }
  }
  for (int64_t j = c - 2; j >= 0; --j) {
    if (spread_[j + 1] - costs_.moveCost > spread_[j]) {
      spread_[j] = spread_[j + 1] - costs_.moveCost;
      from_[j] = from_[j + 1];
    }
  }
  double bestDrone = -1e300;
  int64_t bestAt = 0;
  for (int64_t j = 0; j < c; ++j) {
    if (value_[j] > bestDrone) {
      bestDrone = value_[j];
      bestAt = j;
    }
  }
  const size_t row = back_.size();
  back_.resize(row + static_cast<size_t>(c + 1));
  const double noneValue = value_[c];
  for (int64_t j = 0; j < c; ++j) {
    const double entering = noneValue - costs_.switchCost;
    const bool enters = entering > spread_[j];
    back_[row + j] = enters ? none : static_cast<int16_t>(from_[j]);
    value_[j] = (enters ? entering : spread_[j]) + static_cast<double>(combs[j]) - costs_.threshold;
  }
  const double leaving = bestDrone - costs_.switchCost;
  const bool leaves = leaving > noneValue;
  back_[row + c] = leaves ? static_cast<int16_t>(bestAt) : none;
  value_[c] = leaves ? leaving : noneValue;
  ++frames_;
}

std::vector<int32_t> FundamentalPath::Finish() {
  std::vector<int32_t> path(static_cast<size_t>(frames_), -1);
  if (frames_ == 0) return path;
  const int64_t c = candidates_;
  // A path may end in any state; ending in a drone costs the switch, as
  // starting in one does, so that a drone's last frames are judged as its
  // first.
  int64_t state = c;
  double best = value_[c];
  for (int64_t j = 0; j < c; ++j) {
    if (value_[j] - costs_.switchCost > best) {
      best = value_[j] - costs_.switchCost;
      state = j;
    }
  }
  score_ = best;
  for (int64_t m = frames_ - 1; m >= 0; --m) {
    path[m] = state == c ? -1 : static_cast<int32_t>(state);
    state = back_[static_cast<size_t>(m * (c + 1) + state)];
  }
  return path;
}

}  // namespace quelo
