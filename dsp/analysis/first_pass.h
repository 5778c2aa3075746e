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
// A range wider than one setting's (-+2.5 %), such as the whole 40 ...
// 1000 Hz a search for the fundamental covers, is first narrowed: a sweep
// over the frames averages each bin's peakiness and line frequency over
// the whole stream; every candidate of the wide range (half a bin apart at
// the top harmonic, about 43000 over 40 ... 1000 Hz) is combed once on
// that mean; its 4 strongest peaks (each taken down to the lowest
// submultiple whose comb holds 0.6 of it: a multiple's comb reads only the
// drone's strongest harmonics) each get a path within -+2.5 %. A path
// counts only if its comb exceeds the threshold in 98 % of its drone
// frames (notes fall below it between them) and its score reaches 8 (more
// than a few seconds of one note); the best path is taken, or one at a
// lowest fundamental of which it is a multiple holding 3/4 of its score.
// Steps 4 and 5 follow that path.
//
// Cost: about 3.5 ms of work per second of audio at 44.1 kHz (the
// decimation, two sweeps of 16384-point transforms every 0.37 s, and the
// combs), the sweeps spread over up to 4 threads (runs of frames; each
// thread about 0.3 MB). Memory: the decimated mono stream (2.6 MB per
// minute), 6 bytes per frame and candidate for the combs and the path
// (about 0.65 MB per minute at -+2.5 %), and 5 bytes per frame and
// analysed harmonic. A wide range adds a sweep and four ranges' combs and
// paths (about 1.5 times the cost, 4 times the combs' memory). Not
// real-time safe.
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
// Whether `range` is wider than one setting's, so that it is narrowed first.
bool IsWide(const FirstPassRange& range);

class DroneFirstPass {
 public:
  DroneFirstPass(double sampleRate, int channels, const FirstPassRange& range);

  void Add(const float* interleaved, int64_t frames);
  // Call once, after the whole stream.
  DroneGuide Finish();
  // The range the path ran in: the given one, or the wide range narrowed
  // (once Finish has run).
  const FirstPassRange& Searched() const { return range_; }
  // The path's score there (FundamentalPath::Score), once Finish has run.
  double Score() const { return score_; }
  // The share of the path's drone frames whose comb exceeds the threshold.
  double HeldShare() const { return heldShare_; }

 private:
  double sampleRate_;
  int64_t inputFrames_ = 0;
  FirstPassRange range_;
  double score_ = 0.0, heldShare_ = 0.0;
  Decimator decimator_;
};

}  // namespace quelo
