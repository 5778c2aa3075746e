// The stage following the tool's first pass (see "Guided" in
// tracking_suppression.h): the guide's decisions in place of the stage's
// own admission and jumps.
#include <algorithm>
#include <cmath>

#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/tracking_constants.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

namespace {
constexpr double kSteadyLearning = 0.5;  // the models' rate where the drone is steady
constexpr double kFreedomBins = 0.15;    // the loop's freedom about the guide, at the top harmonic
constexpr double kSteadyFreedomBins = 0.03;  // the same where the guide calls the drone steady
}  // namespace

void TrackingSuppression::SetGuide(const GuideFrame* frame) {
  guided_ = frame != nullptr;
  guide_ = guided_ ? *frame : GuideFrame{};
  learning_ = guided_ && guide_.drone && guide_.steady ? kSteadyLearning : 1.0;
}

// After harmonic i's own admission step: where the guide finds it
// present, it is admitted (its model starting from what it has shown);
// elsewhere the stage's own tests decide (under louder material the first
// pass misses some present harmonics that they find). No drone forgets
// every harmonic.
void TrackingSuppression::FollowGuide(int64_t i, tracking::AdmissionStep& step) {
  const tracking::Harmonic h = state_.At(i);
  if (!guide_.drone) {
    if (h.admitted) h.Forget(false);
    step.snap = false;
    return;
  }
  const bool present = i < guide_.harmonicCount && guide_.harmonics[i] != 0;
  if (present && !h.admitted && h.active) {
    h.admitted = 1;
    h.evidence = tracking::kEvidenceMax;
    step.snap = tracking::Norm(step.shown) > tracking::Norm(h.prediction);
  }
}

// The loop stays within 0.15 bins (at the search's top harmonic; 0.03 where
// the drone is steady, whose fundamental the first pass knows better than
// the loop can under speech) of the guide's fundamental, and jumps to it
// from beyond twice that.
void TrackingSuppression::SteerToGuide() {
  if (!guide_.drone) return;
  const double target = std::clamp(guide_.fundamentalHz, lo_, hi_);
  const double topHarmonic = std::max(1.0, search_.Top() / target);
  const double freedom = (guide_.steady ? kSteadyFreedomBins : kFreedomBins) * bw_ / topHarmonic;
  const double off = F0() - target;
  if (std::fabs(off) > 2.0 * freedom) {
    JumpTo(target);
  } else if (std::fabs(off) > freedom) {
    phi0_ = tracking::kTwoPi * (target + std::copysign(freedom, off)) * hop_ / fs_;
    rate_ = 0.0;
  }
}

}  // namespace quelo
