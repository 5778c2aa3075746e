// What the stereo benchmarks share: a drone-and-tone test signal, the
// baseline of two processors fed directly, and the real-time counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/test_channel.h"
#include "dsp/spectral_processor.h"

namespace quelo::bench {

inline constexpr double kStereoRate = 44100.0;
// Audio per timed iteration: about 1.5 s at 44.1 kHz.
inline constexpr int64_t kFramesPerIteration = 65536;

struct StereoBuffers {
  std::vector<float> input[2];
  std::vector<float> output[2];

  explicit StereoBuffers(int64_t frames)
      : input{TestChannel(kStereoRate, frames, 1000.0), TestChannel(kStereoRate, frames, 1500.0)},
        output{std::vector<float>(frames), std::vector<float>(frames)} {}
};

// Seconds of audio per second of wall time: for the stream, and per channel.
inline void ReportRealTime(benchmark::State& state, int64_t framesPerIteration, double rate, int channels) {
  const double seconds = static_cast<double>(state.iterations() * framesPerIteration) / rate;
  state.counters["rt_factor"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["rt_per_channel"] = benchmark::Counter(seconds * channels, benchmark::Counter::kIsRate);
}

// The baseline: each channel straight through its own processor, in blocks
// of blockFrames.
inline void TimeTwoProcessors(benchmark::State& state, int64_t blockFrames) {
  SpectralProcessor processors[2];
  for (SpectralProcessor& p : processors) p.InitForRate(static_cast<float>(kStereoRate));
  StereoBuffers buffers(kFramesPerIteration);
  for (auto _ : state) {
    for (int64_t pos = 0; pos < kFramesPerIteration; pos += blockFrames) {
      for (int c = 0; c < 2; ++c) {
        processors[c].Process(blockFrames, buffers.input[c].data() + pos, buffers.output[c].data() + pos, 0.5f);
      }
    }
    benchmark::DoNotOptimize(buffers.output[0].data());
    benchmark::DoNotOptimize(buffers.output[1].data());
  }
  ReportRealTime(state, kFramesPerIteration, kStereoRate, 2);
}

}  // namespace quelo::bench
