// The timing loop shared by every transform in the FFT comparisons, ours
// and the libraries beside it, so that all of them are measured alike.
//
// A candidate owns its buffers and plans and offers
//   float* Data();            the array the next Forward reads
//   int64_t InputFloats();    how many floats of it a frame fills
//   void Forward();  void Inverse();
// Each iteration refills Data() from a fixed signal (as the processor
// writes a windowed frame before its transform), then runs Forward, and
// Inverse when the benchmark measures the pair. Refilling also keeps a
// repeated pair from drifting into denormals or overflow.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelo::bench {

// Floats on a 64-byte boundary, zero-filled; every candidate gets the same
// alignment.
struct FreeDeleter {
  void operator()(float* p) const { std::free(p); }
};
using AlignedFloats = std::unique_ptr<float[], FreeDeleter>;

inline AlignedFloats MakeAlignedFloats(int64_t count) {
  const size_t bytes = ((static_cast<size_t>(count) * sizeof(float) + 63) / 64) * 64;
  auto* p = static_cast<float*>(std::aligned_alloc(64, bytes));
  std::memset(p, 0, bytes);
  return AlignedFloats(p);
}

inline std::vector<float> TransformTestSignal(int64_t floats) {
  std::vector<float> signal(floats);
  for (int64_t i = 0; i < floats; ++i) signal[i] = std::sin(0.01f * static_cast<float>(i)) + 0.25f;
  return signal;
}

enum class Measure { kForward, kForwardInverse };

template <class Candidate>
void TimeTransform(benchmark::State& state, Candidate& candidate, Measure measure) {
  const std::vector<float> signal = TransformTestSignal(candidate.InputFloats());
  const size_t bytes = signal.size() * sizeof(float);
  for (auto _ : state) {
    std::memcpy(candidate.Data(), signal.data(), bytes);
    candidate.Forward();
    if (measure == Measure::kForwardInverse) candidate.Inverse();
    benchmark::DoNotOptimize(candidate.Data());
    benchmark::ClobberMemory();
  }
}

// Registers "<family>/<implementation>/<n>" for every n; makeCandidate(n)
// builds the candidate (plans included) outside the timed loop.
template <class Candidate>
void RegisterTransform(const std::string& family, const std::string& implementation, Measure measure,
                       const std::vector<int64_t>& sizes, std::function<Candidate(int64_t)> makeCandidate) {
  auto* registered = benchmark::RegisterBenchmark(
      (family + "/" + implementation).c_str(), [measure, makeCandidate](benchmark::State& state) {
        Candidate candidate = makeCandidate(state.range(0));
        TimeTransform(state, candidate, measure);
      });
  for (const int64_t n : sizes) registered->Arg(n);
  registered->Unit(benchmark::kMicrosecond)->MinTime(0.1);
}

inline const std::vector<int64_t> kComplexSizes = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
inline const std::vector<int64_t> kRealSizes = {4096, 8192};

}  // namespace quelo::bench
