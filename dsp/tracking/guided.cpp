// The stage following the tool's first pass (see "Guided" in
// tracking_suppression.h): the guide's decisions in place of the stage's
// own admission and jumps.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/tracking_constants.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

namespace {
constexpr double kSteadyLearning = 0.5;  // the models' rate where the drone is steady
constexpr double kFreedomBins = 0.15;    // the loop's freedom about the guide, at the top harmonic
constexpr double kSteadyFreedomBins = 0.03;  // the same where the guide calls the drone steady
constexpr double kWholeSeriesShare = 0.75;   // of the analysed harmonics present: the series goes on above
constexpr double kSeenFrames = 8.0;          // the admission statistics' effective frames before the guide admits
constexpr int64_t kBroadSeries = 6;          // harmonics present for the guide to admit by itself
constexpr int64_t kNoteHarmonics = 8;        // a note's partials mostly end by its 8th harmonic
}  // namespace

void TrackingSuppression::SetGuide(const GuideFrame* frame) {
  guided_ = frame != nullptr;
  guide_ = guided_ ? *frame : GuideFrame{};
  int64_t present = 0, presentAbove = 0, numbers = 0;
  for (int64_t i = 0; i < guide_.harmonicCount; ++i) {
    if (guide_.harmonics[i] == 0) continue;
    ++present;
    presentAbove += i >= kNoteHarmonics ? 1 : 0;
    numbers = std::gcd(numbers, i + 1);
  }
  // Lines only at every q-th harmonic (q >= 2) are a note's series at q
  // times the fundamental, not the drone: the guide then shows none.
  if (numbers >= 2) guide_.drone = false;
  // Sustained notes on a few of the drone's harmonics look to the first
  // pass like a drone of those harmonics: it admits by itself only a broad
  // series; a narrow one is left to the stage's own tests.
  broadSeries_ = present >= kBroadSeries || presentAbove >= tracking::kLockMin;
  learning_ = guided_ && guide_.drone && guide_.steady ? kSteadyLearning : 1.0;
  wholeSeries_ = guide_.drone && guide_.harmonicCount > 0 &&
                 static_cast<double>(present) >= kWholeSeriesShare * static_cast<double>(guide_.harmonicCount);
}

// After harmonic i's own admission step: where the guide finds it
// present it is admitted (its model starting from what it shows), and
// above its top where it finds three quarters of the series present;
// elsewhere the stage's own tests decide (under louder material the first
// pass misses some present harmonics that they find). No drone, or a lobe
// in digital silence, forgets it.
void TrackingSuppression::FollowGuide(int64_t i, tracking::AdmissionStep& step) {
  const tracking::Harmonic h = state_.At(i);
  if (!guide_.drone) {
    if (h.admitted) h.Forget(false);
    step.snap = false;
    return;
  }
  if (!(h.lobeSignal > 0.0)) {
    // Digital silence in its lobe: nothing is kept admitted there, so that
    // a drone starting after it is taken from its own first frames.
    if (h.admitted) h.Forget(false);
    step.snap = false;
    return;
  }
  // Above the guide's top, a series the guide finds whole is taken to go
  // on (the evidence gate shuts what it does not hold). A harmonic is
  // admitted once its statistics have seen a few frames with energy in its
  // lobe, so that its model starts from what the drone's full frames show,
  // not from the first, partly filled window.
  const bool found = i < guide_.harmonicCount ? guide_.harmonics[i] != 0 : wholeSeries_;
  const double q2 = h.meanMagnitude * h.meanMagnitude;
  const bool seen = h.squaredWeights > 0.0 && q2 >= kSeenFrames * h.squaredWeights;
  if (found && seen && broadSeries_ && !h.admitted && h.active) {
    h.admitted = 1;
    h.evidence = tracking::kEvidenceMax;
    // From what it shows, whatever model it kept (one kept from before a
    // silence, or rewound to the start, is off in phase).
    step.snap = true;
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
