// Forward followed by Inverse, as the processor runs them once per frame,
// for the complex transform and, beside it at the same lengths, the real one.
// Each iteration first refills the buffer from a fixed signal: the complex
// pair halves the signal (Inverse clears the upper half), and repeating it
// on its own output would sink into denormals.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fft/complex_fft.h"
#include "fft/real_fft.h"

namespace {

std::vector<float> TestSignal(int64_t floats) {
  std::vector<float> signal(floats);
  for (int64_t i = 0; i < floats; ++i) signal[i] = std::sin(0.01f * static_cast<float>(i)) + 0.25f;
  return signal;
}

void BM_ComplexFftForwardInverse(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<float> signal = TestSignal(2 * n);
  std::vector<float> data(2 * n);
  quelo::ComplexFft fft;
  fft.SetSize(n);
  for (auto _ : state) {
    std::copy(signal.begin(), signal.end(), data.begin());
    fft.Forward(data.data(), n);
    fft.Inverse(data.data(), n);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComplexFftForwardInverse)->Arg(1024)->Arg(4096)->Arg(8192)->Arg(16384);

void BM_RealFftForwardInverse(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<float> signal = TestSignal(n);
  std::vector<float> data(2 * n);
  quelo::RealFft fft;
  fft.SetSize(n);
  for (auto _ : state) {
    std::copy(signal.begin(), signal.end(), data.begin());
    fft.Forward(data.data(), n);
    fft.Inverse(data.data(), n);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RealFftForwardInverse)->Arg(4096)->Arg(8192);

}  // namespace
