// The level each bin of a stream keeps most of the time: over short frames,
// the power a bin reaches in three frames of four (its 25th percentile over
// time). A steady drone holds its level in every frame, so here it stands
// above its neighbours even under speech or music, whose partials pass
// through any one bin now and then; in the mean spectrum they bury it.
//
// Contract
// - Frames: periodic Hann of the power of two nearest 0.37 s (1024 at
//   least, 65536 at most), half overlapping; a stream shorter than one frame
//   is analysed zero-padded. Channels: the powers of all the channels given
//   are summed per frame.
// - Bins 0 ... the first at or above `topHz` are kept (all where the frame's
//   spectrum ends below). Powers are scaled as DroneAnalysis's spectra (a
//   sine of amplitude A reads A^2 over its main lobe), divided by the
//   channel count.
// - Percentiles come from a histogram of 1 dB cells per bin from -160 to
//   +40 dB (interpolated within a cell; levels outside count at the ends),
//   so memory is a frame per channel plus 200 counts per kept bin, whatever
//   the stream's length. A count takes 1 byte where `mostFrames` allows
//   at most 255 analysed frames (10 s at any rate), else 4: at most about
//   2.2 MB of counts with a top near 5 kHz, a quarter of it bounded.
// - Not real-time safe.
#pragma once

#include <cstdint>
#include <vector>

#include "fft/real_fft.h"

namespace quelo::cli {

class SteadySpectrum {
 public:
  // At most `mostFrames` frames are added (INT64_MAX: no bound).
  SteadySpectrum(double sampleRate, int channels, double topHz, int64_t mostFrames = INT64_MAX);

  // The frame size at the rate.
  static int FrameSizeFor(double sampleRate);

  // Interleaved frames of `channels` channels.
  void Add(const float* interleaved, int64_t frames);
  // One frame: its first `channels` samples (of any number interleaved).
  void AddFrame(const float* frame);
  // Per kept bin, the power reached in three frames of four; all zeros when
  // nothing was added. Analyses what is still buffered first; call once.
  std::vector<double> Finish();

  double BinHz() const { return sampleRate_ / size_; }
  int FrameSize() const { return size_; }

 private:
  static constexpr int kCells = 200;

  void AnalyseFrame();
  uint32_t Count(size_t cell) const;

  double sampleRate_;
  int channels_, size_, bins_;
  int64_t fill_ = 0, frames_ = 0;
  std::vector<std::vector<float>> buffered_;  // per channel
  std::vector<float> window_, work_;
  std::vector<double> power_;                 // this frame's, per kept bin
  // bins x kCells, in one of them (the other empty)
  std::vector<uint8_t> narrowCounts_;
  std::vector<uint32_t> wideCounts_;
  quelo::RealFft fft_;  // for size_ samples, planned at construction
};

}  // namespace quelo::cli
