// One channel's processor: its real-time factor (seconds of audio per
// second, the counter "rt_factor") at the common rates, and the memory its
// buffers and FFT table take.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/spectral_processor.h"

namespace {

void BM_SpectralProcessorProcess(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  quelo::SpectralProcessor p;
  p.Init(quelo::kBaseFrameSize, quelo::kOverlapFactor, quelo::kZeroPadFactor, rate);
  constexpr int64_t kSlice = 512;
  std::vector<float> input(kSlice * 64), output(input.size());
  for (size_t t = 0; t < input.size(); ++t) {
    input[t] = 0.1f * std::sin(6.283185307179586 * quelo::kDroneFundamental * t / rate) +
               0.05f * std::sin(6.283185307179586 * 1000.0 * t / rate);
  }
  int64_t processed = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < input.size(); pos += kSlice) {
      p.Process(kSlice, input.data() + pos, output.data() + pos, 0.5f);
    }
    benchmark::DoNotOptimize(output.data());
    processed += static_cast<int64_t>(input.size());
  }
  state.counters["rt_factor"] = benchmark::Counter(
      static_cast<double>(processed) / rate, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(processed);
}
BENCHMARK(BM_SpectralProcessorProcess)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

template <typename T>
double BytesOf(const std::vector<T>& v) {
  return static_cast<double>(v.capacity() * sizeof(T));
}

// Every array a processor owns, as allocated, and the FFT plan's table.
double ProcessorBytes(const quelo::SpectralProcessor& p) {
  return BytesOf(p.inputQueue) + BytesOf(p.outputQueue) + BytesOf(p.spectrum) + BytesOf(p.binPhase) +
         BytesOf(p.accumulator) + BytesOf(p.trueFrequency) + BytesOf(p.magnitude) + BytesOf(p.averageMagnitude) +
         BytesOf(p.window) + BytesOf(p.transientMagnitude) + BytesOf(p.keepFlags) + BytesOf(p.replacedMagnitude) +
         BytesOf(p.medianMagnitude) + BytesOf(p.medianWindow) +
         static_cast<double>(p.fft.size) * sizeof(float) + sizeof(quelo::SpectralProcessor);
}

// Times Init, and reports what one channel holds at this rate ("bytes",
// also in KiB).
void BM_ProcessorMemoryPerChannel(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  double bytes = 0;
  for (auto _ : state) {
    quelo::SpectralProcessor p;
    p.Init(quelo::kBaseFrameSize, quelo::kOverlapFactor, quelo::kZeroPadFactor, rate);
    bytes = ProcessorBytes(p);
    benchmark::DoNotOptimize(p.spectrum.data());
  }
  state.counters["bytes"] = bytes;
  state.counters["KiB"] = bytes / 1024.0;
}
BENCHMARK(BM_ProcessorMemoryPerChannel)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
