// The tool's first pass over a whole stream: where a drone is, its
// fundamental frame by frame, and its harmonics, decided non-causally (every
// frame's decision sees the frames after it as well as those before).
//
// Steps (each in its own file here):
// 1. the channels' mean, decimated to about 11 kHz (Decimator): the
//    harmonics up to about 4.5 kHz decide, at a quarter of the work;
// 2. per frame (1.49 s, hop 0.37 s at 11 kHz) the steady lines of the
//    frames around it and each candidate fundamental's comb
//    (FrameEvidence); candidates log-spaced over the range, half a bin
//    apart at the top harmonic (about 670 at -+2.5 %);
// 3. the best path through the frames over the candidates and "no drone"
//    (FundamentalPath);
// 4. a second sweep over the same frames along the path: the fundamental
//    refined by the lines' own frequencies, each harmonic's evidence there
//    and its presence over 2 s on both sides (HarmonicPresence); the
//    fundamental smoothed over half a second, and its steadiness;
// 5. the result per frame (DroneGuide).
//
// Cost: about 3.5 ms of work per second of audio at 44.1 kHz (the
// decimation, two sweeps of 16384-point transforms every 0.37 s, and the
// combs), the sweeps spread over up to 4 threads (runs of frames; each
// thread about 0.3 MB). Memory: the decimated mono stream (2.6 MB per
// minute), 6 bytes per frame and candidate for the combs and the path
// (about 0.65 MB per minute at -+2.5 %), and 5 bytes per frame and
// analysed harmonic. Not real-time safe.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/analysis/decimator.h"
#include "dsp/analysis/drone_guide.h"

namespace quelo {

struct FirstPassRange {
  double lowestHz, highestHz;
};

// The processor's range about a set fundamental: -+2.5 %.
FirstPassRange RangeAbout(double fundamentalHz);

class DroneFirstPass {
 public:
  DroneFirstPass(double sampleRate, int channels, const FirstPassRange& range);

  void Add(const float* interleaved, int64_t frames);
  // Call once, after the whole stream.
  DroneGuide Finish();

 private:
  double sampleRate_;
  int64_t inputFrames_ = 0;
  FirstPassRange range_;
  Decimator decimator_;
};

}  // namespace quelo
