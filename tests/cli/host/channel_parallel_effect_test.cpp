/*
 * Checks that an effect split over a worker pool still gives sample-exact output, with a plain
 * delay inside so that each expected sample can be computed. Render feeds one ramp per channel
 * through the effect in slices of chosen sizes, and the tests compare the result with the ramp
 * shifted by DelayFrames. Prepare comes before Render, as groups, slice limit and delay are
 * checked for the channel count it was given. The last test puts in an instance that throws, to
 * follow an error from a worker back to the caller.
 */
#include "cli/host/channel_parallel_effect.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cli/host/delay_effect.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// Shorter than an inner slice of 1156 frames and no divisor of it, so this part of the delay
// cannot pass for a whole slice.
constexpr int64_t kInnerDelay = 37;

// Renders `channels` ramps (distinct per channel) in slices of the given
// sizes, cycling, and returns the output per channel.
std::vector<std::vector<float>> Render(AudioEffect& effect, int channels, int64_t length,
                                       const std::vector<int>& slices) {
  std::vector<std::vector<float>> in(channels, std::vector<float>(length)), out = in;
  // Ramps start at 1, so 0 can only mean silence, and the tests stay below 100000 frames, so no
  // two channels share a value. The largest value, 560000, is exact in a float, which allows
  // comparison without a tolerance.
  for (int c = 0; c < channels; ++c)
    for (int64_t t = 0; t < length; ++t) in[c][t] = static_cast<float>(c * 100000 + t + 1);
  int64_t pos = 0;
  for (size_t i = 0; pos < length; ++i) {
    // The last slice is cut to what is left: with 17340, 17340, 300 over 60000 frames, the fifth
    // starts at 52320 and gets 7680.
    const int frames = static_cast<int>(std::min<int64_t>(slices[i % slices.size()], length - pos));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (int c = 0; c < channels; ++c) {
      inputs.push_back(in[c].data() + pos);
      outputs.push_back(out[c].data() + pos);
    }
    effect.Process(inputs.data(), outputs.data(), frames);
    pos += frames;
  }
  return out;
}

// Every channel comes out as the inner effect renders it, a slice later
// when the pool has more than one worker; each instance serves its own
// group.
TEST(ChannelParallelEffect, ChannelsComeOutDelayedByTheInnerDelayAndOneSlice) {
  struct Case { int channels, threads; std::vector<int> slices; int groups; };
  const Case cases[] = {{2, 2, {17340}, 2},     {6, 4, {17340}, 4},       {3, 8, {17340, 17340, 300}, 3},
                        {1, 4, {1156}, 1},      {5, 1, {700, 1156}, 1},   {4, 2, {1, 17340, 999}, 2}};
  for (const Case& c : cases) {
    int made = 0;
    WorkerPool pool(c.threads);
    ChannelParallelEffect effect([&] { ++made; return std::make_unique<DelayEffect>(kInnerDelay); }, pool);
    effect.Prepare(44100, c.channels);
    EXPECT_EQ(effect.Groups(), c.groups);
    EXPECT_EQ(made, c.groups);
    // Several inner slices per hand-over: 15 of 1156 frames.
    const int64_t pipeline = c.groups > 1 ? 15 * 1156 : 0;
    EXPECT_EQ(effect.MaxFramesPerSlice(), c.groups > 1 ? pipeline : 1156);
    EXPECT_EQ(effect.PipelineFrames(), pipeline);
    EXPECT_EQ(effect.DelayFrames(), kInnerDelay + pipeline);

    const int64_t length = 60000;
    const auto out = Render(effect, c.channels, length, c.slices);
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int64_t t = 0; t < length; ++t) {
        // With several groups the delay is 37 + 17340 = 17377, so frame 17377 of channel 1 must
        // hold 100001, and the frames before it 0.
        const int64_t source = t - effect.DelayFrames();
        const float expected = source < 0 ? 0.0f : static_cast<float>(ch * 100000 + source + 1);
        ASSERT_EQ(out[ch][t], expected) << c.channels << " channels on " << c.threads << " threads, channel " << ch
                                        << " frame " << t;
      }
    }
  }
}

// A second stream starts silent again on the same instances.
TEST(ChannelParallelEffect, EachStreamStartsAfreshOnTheSameInstances) {
  int made = 0;
  WorkerPool pool(3);
  ChannelParallelEffect effect([&] { ++made; return std::make_unique<DelayEffect>(kInnerDelay); }, pool);
  for (const int channels : {3, 2, 3}) {
    effect.Prepare(48000, channels);
    const auto out = Render(effect, channels, 20000, {effect.MaxFramesPerSlice()});
    for (int ch = 0; ch < channels; ++ch) {
      // The last frame of the delay: a sample left in a line by the stream before would show here
      // as a nonzero value.
      EXPECT_EQ(out[ch][effect.DelayFrames() - 1], 0.0f);
      EXPECT_EQ(out[ch][effect.DelayFrames()], static_cast<float>(ch * 100000 + 1));
    }
  }
  EXPECT_EQ(made, 3);
}

class FailingEffect : public DelayEffect {
 public:
  FailingEffect() : DelayEffect(0) {}
  void Process(const float* const*, float* const*, int) override { throw EffectError("rendering failed: -50"); }
};

// A failure on a worker reaches the caller at its next slice.
TEST(ChannelParallelEffect, AWorkersFailureIsThrownToTheCaller) {
  int made = 0;
  WorkerPool pool(2);
  ChannelParallelEffect effect(
      [&]() -> std::unique_ptr<AudioEffect> {
        // The count is compared before it goes up, so the second instance made is the one that
        // fails and the first works normally.
        if (made++ == 1) return std::make_unique<FailingEffect>();
        return std::make_unique<DelayEffect>(0);
      },
      pool);
  effect.Prepare(44100, 2);
  const int frames = effect.MaxFramesPerSlice();
  std::vector<float> a(frames), b(frames);
  const float* in[] = {a.data(), b.data()};
  float* out[] = {a.data(), b.data()};
  // Outside the try on purpose: the worker's error must not come out of the call that hands over
  // the slice, only out of the next one.
  effect.Process(in, out, frames);
  try {
    effect.Process(in, out, frames);
    FAIL() << "no exception";
  } catch (const EffectError& error) {
    EXPECT_EQ(std::string(error.what()), "rendering failed: -50");
  }
}

}  // namespace
}  // namespace quelo::test
