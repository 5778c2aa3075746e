// One channel's processor: its real-time factor (seconds of audio per
// second, the counter "rt_factor") at the common rates for each suppression
// method on the fast and the reference frame path
// (BM_SpectralProcessorProcess/<method>_<path>/<rate>), and the memory its
// buffers and FFT tables take.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/processor_memory.h"
#include "dsp/spectral_processor.h"
#include "dsp/suppression_method.h"

namespace {

// Streams a drone and a tone through one processor at `rate` and `intensity`.
void RunProcessor(benchmark::State& state, float rate, float intensity,
                  quelo::SuppressionMethod method = quelo::SuppressionMethod::kMedian,
                  quelo::InstructionSet path = quelo::FastestInstructionSet()) {
  quelo::SpectralProcessor p;
  p.SetMethod(method);
  p.SetFramePath(path);
  p.InitForRate(rate);
  constexpr int64_t kSlice = 512;
  std::vector<float> input(kSlice * 64), output(input.size());
  for (size_t t = 0; t < input.size(); ++t) {
    input[t] = 0.1f * std::sin(6.283185307179586 * quelo::kDefaultFundamental * t / rate) +
               0.05f * std::sin(6.283185307179586 * 1000.0 * t / rate);
  }
  int64_t processed = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < input.size(); pos += kSlice) {
      p.Process(kSlice, input.data() + pos, output.data() + pos, intensity);
    }
    benchmark::DoNotOptimize(output.data());
    processed += static_cast<int64_t>(input.size());
  }
  state.counters["rt_factor"] = benchmark::Counter(
      static_cast<double>(processed) / rate, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(processed);
}

void BM_SpectralProcessorProcess(benchmark::State& state, quelo::SuppressionMethod method, bool fast) {
  RunProcessor(state, static_cast<float>(state.range(0)), 0.5f, method,
               fast ? quelo::FastestInstructionSet() : quelo::InstructionSet::kScalar);
}
#define QUELO_PROCESSOR_BENCHMARK(name, method, fast)                       \
  BENCHMARK_CAPTURE(BM_SpectralProcessorProcess, name, method, fast)        \
      ->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond)
QUELO_PROCESSOR_BENCHMARK(median_fast, quelo::SuppressionMethod::kMedian, true);
QUELO_PROCESSOR_BENCHMARK(median_reference, quelo::SuppressionMethod::kMedian, false);
QUELO_PROCESSOR_BENCHMARK(tracking_fast, quelo::SuppressionMethod::kTracking, true);
QUELO_PROCESSOR_BENCHMARK(tracking_reference, quelo::SuppressionMethod::kTracking, false);
#undef QUELO_PROCESSOR_BENCHMARK

// Intensities a host may set beyond the range (0.5 for comparison, then 10
// and 1e30): the band test's candidate search must keep them as fast.
void BM_SpectralProcessorWideBands(benchmark::State& state) {
  const float intensities[] = {0.5f, 10.0f, 1e30f};
  RunProcessor(state, 192000.0f, intensities[state.range(0)]);
}
BENCHMARK(BM_SpectralProcessorWideBands)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Times Init, and reports what one channel holds at this rate ("bytes",
// also in KiB).
void BM_ProcessorMemoryPerChannel(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  double bytes = 0;
  for (auto _ : state) {
    quelo::SpectralProcessor p;
    p.InitForRate(rate);
    bytes = static_cast<double>(
        quelo::ProcessorMemoryBytes(quelo::kBaseFrameSize, quelo::kOverlapFactor, quelo::kZeroPadFactor, rate) +
        int64_t{sizeof(quelo::SpectralProcessor)});
    benchmark::DoNotOptimize(p.InputQueue().data());
  }
  state.counters["bytes"] = bytes;
  state.counters["KiB"] = bytes / 1024.0;
}
BENCHMARK(BM_ProcessorMemoryPerChannel)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
