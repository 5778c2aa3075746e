// The processor's two ways of removing the drone, and the drone's
// fundamental, the one setting both share.
//
// - kMedian: within each harmonic's band below a sixteenth of the sample
//   rate, the steady magnitude is pulled down to the median of its
//   neighbours. Cheap, memoryless across frames, but it takes the level of
//   whatever surrounds a harmonic (speech, music) for the drone's, leaves
//   the harmonics above rate/16 alone and lets the drone back around every
//   transient. The processor's default, bit for bit the original output.
// - kTracking: a coherent model of every harmonic up to half the rate,
//   locked to a tracked fundamental (within +-2.5 % of the setting) and
//   subtracted from each frame's complex spectrum; harmonics are touched
//   only once they have shown themselves steady and lobe-shaped. The
//   method to use on speech, music, drifting drones and high harmonics
//   (dsp/tracking/tracking_suppression.h).
#pragma once

#include <cstdint>

#include "dsp/tracking/fundamental_range.h"  // the fundamental's default and range

namespace quelo {

enum class SuppressionMethod : int32_t { kMedian = 0, kTracking = 1 };

}  // namespace quelo
