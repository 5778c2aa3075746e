// The LV2 plug-in's run (the stereo instance, its ports connected as a host
// connects them) at host block sizes 64 and 1024, beside two processors
// fed directly with the same blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/stereo_fixture.h"
#include "lv2/suppressor_instance.h"

namespace quelo::bench {
namespace {

// The stereo instance running `method` (the method port's value).
void RunInstance(benchmark::State& state, float method) {
  const int64_t blockFrames = state.range(0);
  std::unique_ptr<lv2::SuppressorInstance> instance = lv2::SuppressorInstance::Create(2, kStereoRate);
  if (!instance) {
    state.SkipWithError("the stereo instance refused 44.1 kHz");
    return;
  }
  StereoBuffers buffers(kFramesPerIteration);
  float intensity = Setting(SettingId::kIntensity).defaultValue;
  float latency = 0.0f;
  instance->ConnectPort(lv2::PortIndex(2, lv2::ControlPort::kIntensity), &intensity);
  instance->ConnectPort(lv2::PortIndex(2, lv2::ControlPort::kLatency), &latency);
  instance->ConnectPort(lv2::PortIndex(2, lv2::ControlPort::kMethod), &method);
  instance->Activate();
  for (auto _ : state) {
    for (int64_t pos = 0; pos < kFramesPerIteration; pos += blockFrames) {
      for (uint32_t c = 0; c < 2; ++c) {
        instance->ConnectPort(c, buffers.input[c].data() + pos);
        instance->ConnectPort(2 + c, buffers.output[c].data() + pos);
      }
      instance->Run(static_cast<uint32_t>(blockFrames));
    }
    benchmark::DoNotOptimize(buffers.output[0].data());
    benchmark::DoNotOptimize(buffers.output[1].data());
  }
  ReportRealTime(state, kFramesPerIteration, kStereoRate, 2);
}

void Lv2Run(benchmark::State& state) { RunInstance(state, 0.0f); }  // median, as the processors beside it run
BENCHMARK(Lv2Run)->Name("lv2_run_stereo/quelo")->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// The tracking method, the tool's default, through the same run.
void Lv2RunTracking(benchmark::State& state) { RunInstance(state, 1.0f); }
BENCHMARK(Lv2RunTracking)->Name("lv2_run_stereo_tracking/quelo")->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void TwoProcessorsInBlocks(benchmark::State& state) { TimeTwoProcessors(state, state.range(0)); }
BENCHMARK(TwoProcessorsInBlocks)
    ->Name("lv2_run_stereo/two_processors")
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelo::bench
