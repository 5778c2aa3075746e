// The first pass's input: the channels' mean, low-passed and kept at an
// integer fraction of the rate, so that the analysis reads only the band
// where the fundamental is decided (the harmonics up to about 4.5 kHz).
//
// Contract
// - Factor D = round(rate / 11025), at least 1; the output rate is rate / D.
//   With D = 1 the mean passes unfiltered.
// - Filter: a linear-phase windowed sinc (Blackman) of odd length, cut off
//   at half the output rate; its delay of (length - 1) / 2 input samples
//   is removed, so output sample j belongs to input sample j D. Its stop
//   band starts at the output rate less PassTop(), so nothing aliases below
//   PassTop() (at least 70 dB down).
// - Add takes interleaved frames of `channels` channels; Finish flushes
//   the filter's delay and returns every output sample (ceil(frames / D)).
// - Allocates; not real-time safe. Memory: the output, 4 bytes per output
//   sample (about 2.6 MB per minute at 44.1 kHz).
#pragma once

#include <cstdint>
#include <vector>

namespace quelo {

class Decimator {
 public:
  Decimator(double sampleRate, int channels);

  void Add(const float* interleaved, int64_t frames);
  std::vector<float> Finish();

  int Factor() const { return factor_; }
  double OutputRate() const { return outputRate_; }
  // Highest frequency the analysis may read: 4.5 kHz, or 0.41 of the
  // output rate where that is lower.
  double PassTop() const;
  static int FactorFor(double sampleRate);

 private:
  void Push(float sample);

  int channels_, factor_;
  double outputRate_;
  static constexpr int64_t kLanes = 8;
  int64_t length_ = 0, padded_ = 0;  // taps, and taps padded to a multiple of kLanes
  std::vector<float> taps_;
  std::vector<float> history_;  // the newest length_ samples twice (and padding's room)
  int64_t written_ = 0;         // into history, modulo taps
  int64_t seen_ = 0;            // input samples pushed
  int64_t inputFrames_ = 0;     // frames added
  std::vector<float> out_;
};

}  // namespace quelo
