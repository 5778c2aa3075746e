// The tracking method's constants that more than one of its steps reads.
// Each step keeps its own constants beside it.
#pragma once

#include <cstdint>

namespace quelo::tracking {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kEvidenceMax = 8.0;    // the evidence Z lies in [-8, 8]; admission starts it at the top
inline constexpr double kSearchTop = 5000.0;   // Hz: the harmonics the search reads, that set the loop's speed and count for the series
inline constexpr int64_t kLockMin = 3;         // harmonics below kSearchTop that make a series or a held drone
inline constexpr int64_t kSettleFrames = 16;   // about 0.5 s: the loop settles after a jump

// Updates without the series passing after which a held loop may move.
inline constexpr int64_t kSeriesPassUpdates = 8;  // about 0.25 s

}  // namespace quelo::tracking
