// Real-time factor of one channel: seconds of audio processed per second of
// CPU, reported as the counter "rt_factor".
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/spectral_processor.h"

namespace {

void BM_SpectralProcessorProcess(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  quelo::SpectralProcessor p;
  p.Init(4096, 3, 1, rate);
  constexpr int64_t kSlice = 512;
  std::vector<float> input(kSlice * 64), output(input.size());
  for (size_t t = 0; t < input.size(); ++t) {
    input[t] = 0.1f * std::sin(6.283185307179586 * 236.5 * t / rate) +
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

}  // namespace
