// A plain delay standing in for the effect, so that every expected sample
// of the file pipeline is known.
#pragma once

#include <deque>
#include <vector>

#include "cli/host/audio_effect.h"

namespace quelo::test {

// Delays every channel by `delay` frames and scales it by `gain`.
class DelayEffect : public cli::AudioEffect {
 public:
  explicit DelayEffect(int64_t delay, float gain = 1.0f) : delay_(delay), gain_(gain) {}
  void Prepare(double, int channels) override { lines_.assign(channels, std::deque<float>(delay_, 0.0f)); }
  // A delay learns nothing: its line starts empty again.
  void RestartWithWhatWasLearned() override { Prepare(0, int(lines_.size())); }
  void SetFundamental(float hz) override { fundamental = hz; }
  float fundamental = 0;  // the last one set
  int MaxFramesPerSlice() const override { return 1156; }
  int64_t DelayFrames() const override { return delay_; }
  void Process(const float* const* in, float* const* out, int frames) override {
    for (size_t c = 0; c < lines_.size(); ++c)
      for (int f = 0; f < frames; ++f) {
        lines_[c].push_back(in[c][f] * gain_);
        out[c][f] = lines_[c].front();
        lines_[c].pop_front();
      }
  }

 private:
  int64_t delay_;
  float gain_;
  std::vector<std::deque<float>> lines_;
};

}  // namespace quelo::test
