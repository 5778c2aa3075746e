// An effect that renders the channels of a stream as tasks of a worker
// pool, one inner effect instance (and so one processor per channel) for
// each group of channels, one slice behind the caller: while the pool
// renders a slice, the caller reads the next one and writes the last. A
// group no worker has started when the caller comes back for it renders on
// the caller's thread, so that a busy pool (every worker on a file of its
// own) costs no more than rendering the channels in turn. It adds one
// slice of delay (DelayFrames() is the inner delay plus
// MaxFramesPerSlice(), the latter its PipelineFrames()); its slices span
// several of the inner instances' (about 16384 frames), so that handing
// them to the workers stays rare. It keeps no more than two slices per channel, so
// memory stays flat in the stream's length.
//
// Contract
// - The factory makes the inner instances, each prepared for its group's
//   channels at the stream's rate; it is called on the caller's thread, by
//   Prepare, only when more instances are needed than earlier streams made.
// - One group per channel, at most as many as the pool has workers; a
//   single group renders on the caller's thread with no added delay.
// - An exception of an inner instance (on a worker) is thrown from the
//   caller's next Process; the stream is then unusable until Prepare.
// - The pool outlives the effect. One thread drives the effect, as any
//   AudioEffect.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "cli/host/audio_effect.h"
#include "cli/host/worker_pool.h"

namespace quelo::cli {

class ChannelParallelEffect : public AudioEffect {
 public:
  using Factory = std::function<std::unique_ptr<AudioEffect>()>;

  ChannelParallelEffect(Factory makeInstance, WorkerPool& pool);
  ~ChannelParallelEffect() override;
  ChannelParallelEffect(const ChannelParallelEffect&) = delete;
  ChannelParallelEffect& operator=(const ChannelParallelEffect&) = delete;

  void Prepare(double sampleRate, int channels) override;
  int MaxFramesPerSlice() const override { return slice_; }
  int64_t DelayFrames() const override;
  int64_t PipelineFrames() const override;
  void Process(const float* const* input, float* const* output, int frames) override;
  // Restarts every instance and the pipeline (its slice of delay silent
  // again, as after Prepare); what is rendered meanwhile is dropped.
  void RestartWithWhatWasLearned() override;
  // Every instance, those made later by Prepare too.
  void SetFundamental(float hz) override;
  void SetGuide(const DroneGuide* guide) override;

  // Groups of channels the current stream renders in parallel.
  int Groups() const { return static_cast<int>(groups_.size()); }

 private:
  struct Group;

  void StopWorkers();
  void WaitForWorkers();

  Factory makeInstance_;
  WorkerPool& pool_;
  std::vector<std::unique_ptr<AudioEffect>> instances_;
  std::vector<std::unique_ptr<Group>> groups_;
  int channels_ = 0;
  int slice_ = 1;
  bool running_ = false;  // a slice was handed to the workers and not yet collected
  std::exception_ptr failure_;  // of an instance, until the next Prepare
  std::optional<float> fundamental_;  // the last one set
  const DroneGuide* guide_ = nullptr;
};

}  // namespace quelo::cli
