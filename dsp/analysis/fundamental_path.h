// The first pass's best path of the fundamental through the frames: dynamic
// programming (Viterbi) over the candidate fundamentals of the range and a
// "no drone" state.
//
// Per frame m and candidate c the score is the comb s(m, c) (FrameEvidence):
// being at c earns s(m, c) - threshold, "no drone" earns 0; moving from c
// to c' between frames costs `moveCost` per candidate step (a drift or a
// step is followed; the path does not jitter between chance peaks), and
// entering or leaving "no drone" costs `switchCost`, at the file's ends
// too (a span must hold
// enough evidence in all to pay for it, so short coincidences of notes or
// speech are no drone). The path maximises the sum over the whole file, so
// every frame's decision sees the frames after it as well as those before.
//
// Candidates: 1 ... 32767. Cost: O(frames x candidates) time (the move
// cost's maximum is taken by a forward and a backward sweep), 2 bytes per
// frame and candidate of memory. Not real-time safe.
#pragma once

#include <cstdint>
#include <vector>

namespace quelo {

struct PathCosts {
  double threshold;   // the comb a frame must exceed to count for a drone
  double moveCost;    // per candidate step between frames
  double switchCost;  // entering or leaving "no drone"
};

inline constexpr PathCosts kFirstPassCosts{1.3, 0.05, 8.0};

class FundamentalPath {
 public:
  explicit FundamentalPath(int64_t candidates, const PathCosts& costs = kFirstPassCosts);

  // The next frame's combs, one per candidate.
  void Add(const float* combs);
  // The best path: per frame the candidate, or -1 for "no drone".
  std::vector<int32_t> Finish();
  // The best path's total (once Finish has run): 0 for "no drone"
  // throughout, more the more evidence its drone spans hold beyond the
  // threshold and the switches.
  double Score() const { return score_; }

 private:
  int64_t candidates_;
  PathCosts costs_;
  std::vector<double> value_, spread_;  // per state: the best score of a path ending there; scratch
  std::vector<int32_t> from_;           // scratch: where the spread's best came from
  std::vector<int16_t> back_;           // frames x (candidates + 1): each state's predecessor
  int64_t frames_ = 0;
  double score_ = 0.0;
};

}  // namespace quelo
