// The first pass's decision, per frame and harmonic, whether the harmonic
// is part of the drone: the mean of its evidence (FrameEvidence's
// HarmonicEvidence at the path's fundamental) over the drone's frames within
// `halfSeconds` on both sides exceeds `threshold`. A drone of odd harmonics
// leaves its even ones out; a harmonic buried for a while under louder
// material keeps the decision its neighbourhood in time gives it.
//
// Cost: a running sum per harmonic, O(frames x harmonics). Not real-time
// safe.
#pragma once

#include <cstdint>
#include <vector>

namespace quelo {

struct PresenceRule {
  double halfSeconds;
  double threshold;  // mean evidence (0 ... 6) that says present; chance is about 0.4
};

inline constexpr PresenceRule kFirstPassPresence{2.0, 1.0};

// evidence: frames x harmonics (row per frame), read only where drone[m];
// returns frames x harmonics flags (1: present), 0 where no drone.
std::vector<uint8_t> HarmonicPresence(const std::vector<float>& evidence, const std::vector<uint8_t>& drone,
                                      int64_t harmonics, double frameSeconds,
                                      const PresenceRule& rule = kFirstPassPresence);

}  // namespace quelo
