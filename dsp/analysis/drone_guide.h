// What the first pass found, frame by frame, for the second pass to follow:
// whether a drone is there, its fundamental, whether it is steady, and
// which of its harmonics below the analysed top are present. Also the
// summary a report gives: the spans with a drone and the fundamental's
// range.
//
// Contract
// - Frames are evenly spaced (FrameSeconds apart, the first centred at
//   FirstSeconds); At(t) gives the frame nearest t (the first or last
//   beyond the ends). A guide without frames says "no drone" everywhere.
// - GuideFrame::harmonics points into the guide (valid while it lives):
//   harmonicCount flags, [n - 1] for harmonic n; harmonics above
//   harmonicCount were not analysed (above the top) and are left to the
//   caller's own judgement.
// - At and the accessors are real-time safe (no allocation, lock or
//   system call); building one allocates.
#pragma once

#include <cstdint>
#include <vector>

namespace quelo {

struct GuideFrame {
  bool drone = false;
  bool steady = false;          // the fundamental holds within 0.03 % over 2 s on both sides
  double fundamentalHz = 0.0;   // 0 where no drone
  const uint8_t* harmonics = nullptr;
  int64_t harmonicCount = 0;
};

struct DroneSpan {
  double startSeconds = 0.0, endSeconds = 0.0;
  double lowestHz = 0.0, highestHz = 0.0;
};

class DroneGuide {
 public:
  DroneGuide() = default;
  // frames x harmonics presence flags; per frame fundamental (0: none) and
  // steadiness. The spans start at 0 from the first frame and end at
  // `seconds` (the stream's length) at the last.
  DroneGuide(double firstSeconds, double frameSeconds, std::vector<double> fundamentalHz,
             std::vector<uint8_t> steady, std::vector<uint8_t> presence, int64_t harmonics, double topHz,
             double seconds = 1e300);

  GuideFrame At(double seconds) const;
  int64_t Frames() const { return static_cast<int64_t>(fundamental_.size()); }
  double FrameSeconds() const { return frameSeconds_; }
  double FirstSeconds() const { return firstSeconds_; }
  double TopHz() const { return topHz_; }

  bool Found() const { return !spans_.empty(); }
  const std::vector<DroneSpan>& Spans() const { return spans_; }
  // Over every drone frame: lowest, median, highest fundamental (0 if none).
  double LowestHz() const { return lowest_; }
  double MedianHz() const { return median_; }
  double HighestHz() const { return highest_; }
  // Seconds with a drone.
  double DroneSeconds() const;

 private:
  double firstSeconds_ = 0.0, frameSeconds_ = 1.0, topHz_ = 0.0;
  std::vector<double> fundamental_;
  std::vector<uint8_t> steady_, presence_;
  int64_t harmonics_ = 0;
  std::vector<DroneSpan> spans_;
  double lowest_ = 0.0, median_ = 0.0, highest_ = 0.0;
};

}  // namespace quelo
