// What cleaning a file asks of an effect: prepared for a rate and channel
// count, it turns slices of non-interleaved float channels into slices of
// the same size, lagging its input by DelayFrames().
#pragma once

#include <cstdint>
#include <stdexcept>

namespace quelo {
class DroneGuide;
}

namespace quelo::cli {

// A failure of the effect itself (a refused format, a failed render).
class EffectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioEffect {
 public:
  virtual ~AudioEffect() = default;

  // Starts a new stream; nothing of an earlier stream carries over.
  virtual void Prepare(double sampleRate, int channels) = 0;
  virtual int MaxFramesPerSlice() const = 0;
  virtual int64_t DelayFrames() const = 0;
  // The part of DelayFrames() that is the host side's own pipelining, not
  // the effect's latency: a raw stream leaves these first frames out.
  virtual int64_t PipelineFrames() const { return 0; }
  // `frames` <= MaxFramesPerSlice(); one pointer per channel each way.
  virtual void Process(const float* const* input, float* const* output, int frames) = 0;
  // The offline start: once Process has seen the stream's first seconds,
  // returns to the stream's start keeping what was learned from them, so
  // that the stream fed again from its first frame comes out clean from
  // its first frame. The output starts anew, DelayFrames() late, as after
  // Prepare.
  virtual void RestartWithWhatWasLearned() = 0;
  // The drone's fundamental in Hz (40 ... 1000), from the next frame on.
  virtual void SetFundamental(float hz) = 0;
  // The first pass over the whole stream, which the tracking method follows
  // from the next frame on (nullptr: its causal decisions); borrowed until
  // replaced. Effects without the method ignore it.
  virtual void SetGuide(const DroneGuide* /*guide*/) {}
};

}  // namespace quelo::cli
