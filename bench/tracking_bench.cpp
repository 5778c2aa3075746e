// The two suppression methods side by side: each stage's cost per frame on
// the same recorded frames on the fast path (BM_SuppressionStage/median and /tracking; the
// tracking stage's search runs every 4th frame, so the mean covers it), and
// the whole processor's real-time factor with each method (the counter
// "rt_factor", seconds of audio per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/effect_settings.h"
#include "dsp/harmonic_suppression.h"
#include "dsp/spectral_processor.h"
#include "dsp/tracking/tracking_suppression.h"
#include "fft/complex_fft.h"

namespace {

using quelo::SuppressionMethod;

constexpr double kTwoPi = 6.283185307179586;

// A drone 20 dB below a tone and white noise.
std::vector<float> DroneUnderToneAndNoise(float rate, size_t length) {
  std::vector<float> x(length);
  // The fixed seed gives every call with the same arguments the same noise, so both methods are
  // timed on identical input.
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  for (size_t t = 0; t < length; ++t) {
    double drone = 0.0;
    // Harmonics stop below half the rate so that none aliases: at 44100 Hz the last is n = 93
    // (21994.5 Hz). The added n radians give each its own starting phase, which keeps their peaks
    // from lining up at t = 0.
    for (int n = 1; n * 236.5 < rate / 2; ++n) drone += 0.01 / n * std::sin(kTwoPi * n * 236.5 * t / rate + n);
    x[t] = static_cast<float>(drone + 0.1 * std::sin(kTwoPi * 1000.0 * t / rate)) + noise(rng);
  }
  return x;
}

// Frames as the processor's analysis hands them to its suppression stage.
struct RecordedFrames {
  int64_t bins = 0;      // K + 1
  int64_t replaced = 0;  // R
  std::vector<std::vector<float>> spectrum, steady, transient, trueFrequency;
};

// Runs a Hann-windowed transform every hop and derives from each frame the inputs of both stages:
// the complex spectrum, the steady/transient split and the per-bin frequency. Phase and average
// carry over from frame to frame, so frames must be computed in order.
RecordedFrames Record(float rate, int frames) {
  const quelo::FrameGeometry g = quelo::ComputeFrameGeometry(quelo::kBaseFrameSize, quelo::kOverlapFactor, rate);
  const int64_t n = g.frameSize, k1 = n / 2 + 1;
  // The last frame starts at (frames - 1) * hop and reads n samples, so this length covers it with
  // one hop to spare.
  const std::vector<float> x = DroneUnderToneAndNoise(rate, static_cast<size_t>(n + frames * g.hop));
  const quelo::ComplexFft fft(static_cast<int32_t>(n));
  RecordedFrames r;
  r.bins = k1;
  r.replaced = quelo::ReplacedBinCount(n / 2);
  std::vector<float> buffer(2 * n), phase(k1, 0.0f), average(k1, 0.0f);
  const double bw = rate / static_cast<double>(n), advance = kTwoPi * static_cast<double>(g.hop) / n;
  for (int f = 0; f < frames; ++f) {
    // The transform works in place, so the previous frame's output has to go: the loop below
    // writes only the real parts.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (int64_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / n);
      buffer[2 * i] = static_cast<float>(x[f * g.hop + i] * w);
    }
    fft.Forward(buffer.data());
    std::vector<float> steady(k1), transient(k1), frequency(r.replaced);
    for (int64_t k = 0; k < k1; ++k) {
      const double re = buffer[2 * k], im = buffer[2 * k + 1];
      // Doubled because a real signal's amplitude is split between a bin and its mirror image.
      const auto m = static_cast<float>(2.0 * std::sqrt(re * re + im * im));
      const double phi = std::atan2(im, re);
      if (k < r.replaced) {
        // A tone at bin k's centre advances by k * advance per hop; what differs, wrapped to half
        // a turn either way, is its offset from the centre. The factor 3 stands for n / hop: a
        // deviation of a quarter turn gives 0.75 bins above k.
        const double d = std::remainder(phi - phase[k] - k * advance, kTwoPi);
        frequency[k] = static_cast<float>((d * 3.0 / kTwoPi + k) * bw);
      }
      phase[k] = static_cast<float>(phi);
      // Each new frame weighs 1/21. From a zero average, m = 21 gives average 1, transient 19 and
      // steady 2; once the average has caught up with a constant m, transient is 0 and steady is
      // m.
      average[k] = (m + 20.0f * average[k]) / 21.0f;
      transient[k] = std::max(0.0f, m - 2.0f * average[k]);
      steady[k] = std::max(0.0f, m - transient[k]);
    }
    r.spectrum.emplace_back(buffer.begin(), buffer.begin() + 2 * k1);
    r.steady.push_back(steady);
    r.transient.push_back(transient);
    r.trueFrequency.push_back(frequency);
  }
  return r;
}

constexpr int kRecorded = 96;  // about 3 s at 44.1 kHz; cycled

void BM_SuppressionStageMedian(benchmark::State& state) {
  const auto rate = static_cast<float>(state.range(0));
  const RecordedFrames r = Record(rate, kRecorded);
  const int64_t h = r.bins - 1;
  std::vector<float> magnitude(h), replaced(r.replaced), median(r.replaced);
  std::vector<int32_t> keep(r.replaced);
  const float ratio = quelo::RateRatio(rate);
  const int64_t w = quelo::MedianHalfWidth(ratio);
  std::vector<float> window(quelo::MedianScratchFloats(w));
  int f = 0;
  for (auto _ : state) {
    // The stage gets magnitude as a writable buffer, so each iteration restores the recorded frame
    // first; the copy is part of the measured time.
    std::copy(r.steady[f].begin(), r.steady[f].begin() + h, magnitude.begin());
    const quelo::HarmonicBandBuffers b{r.trueFrequency[f].data(), magnitude.data(), keep.data(), replaced.data(),
                                       median.data(), window.data(), h, w, quelo::FastestInstructionSet()};
    quelo::SuppressHarmonicBands(b, rate, 0.5 * quelo::kIntensityExponentScale);
    benchmark::DoNotOptimize(magnitude.data());
    f = (f + 1) % kRecorded;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SuppressionStageMedian)->Name("SuppressionStage/median")->Arg(44100)->Arg(96000)
    ->Unit(benchmark::kMicrosecond);

void BM_SuppressionStageTracking(benchmark::State& state) {
  const auto rate = static_cast<float>(state.range(0));
  const RecordedFrames r = Record(rate, kRecorded);
  const quelo::FrameGeometry g = quelo::ComputeFrameGeometry(quelo::kBaseFrameSize, quelo::kOverlapFactor, rate);
  quelo::TrackingSuppression stage;
  stage.SetFramePath(quelo::FastestInstructionSet());
  stage.Init({rate, g.frameSize, g.hop, r.bins});
  // A second of frames first, so that the drone is admitted and every
  // harmonic subtracted while timed.
  for (int f = 0; f < 32; ++f) stage.ProcessFrame(r.spectrum[f].data(), r.steady[f].data(), r.transient[f].data(), 0.5f);
  std::vector<float> out(2 * r.bins);
  // Carries on after the warm-up's last frame, since the stage keeps state between frames.
  int f = 32;
  for (auto _ : state) {
    stage.ProcessFrame(r.spectrum[f].data(), r.steady[f].data(), r.transient[f].data(), 0.5f);
    stage.WriteBins(out.data());
    benchmark::DoNotOptimize(out.data());
    f = (f + 1) % kRecorded;
  }
  state.SetItemsProcessed(state.iterations());
  // Counted once after timing, harmonics numbered from 1; it shows whether the warm-up did get the
  // drone admitted.
  state.counters["admitted"] = [&] {
    int64_t admitted = 0;
    for (int64_t n = 1; n <= stage.HarmonicCount(); ++n) admitted += stage.Admitted(n) ? 1 : 0;
    return static_cast<double>(admitted);
  }();
}
BENCHMARK(BM_SuppressionStageTracking)->Name("SuppressionStage/tracking")->Arg(44100)->Arg(96000)
    ->Unit(benchmark::kMicrosecond);

// The whole processor, one channel, with each method.
void BM_ProcessorMethod(benchmark::State& state) {
  // The registered arguments are the enum's underlying values, so reordering SuppressionMethod
  // changes which method a run measures.
  const auto method = static_cast<SuppressionMethod>(state.range(0));
  const auto rate = static_cast<float>(state.range(1));
  quelo::SpectralProcessor p;
  p.SetMethod(method);
  p.InitForRate(rate);
  constexpr int64_t kSlice = 512;
  // A whole number of slices, so the last Process call ends exactly at the buffers' end.
  const std::vector<float> input = DroneUnderToneAndNoise(rate, kSlice * 128);
  std::vector<float> output(input.size());
  int64_t processed = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < input.size(); pos += kSlice) {
      p.Process(kSlice, input.data() + pos, output.data() + pos, 0.5f);
    }
    benchmark::DoNotOptimize(output.data());
    processed += static_cast<int64_t>(input.size());
  }
  // One pass is 65536 samples, about 1.49 s at 44.1 kHz; if it takes 10 ms, the counter reads
  // about 149.
  state.counters["rt_factor"] =
      benchmark::Counter(static_cast<double>(processed) / rate, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(processed);
}
BENCHMARK(BM_ProcessorMethod)->ArgNames({"method", "rate"})
    ->Args({0, 44100})->Args({1, 44100})->Args({0, 96000})->Args({1, 96000})->Unit(benchmark::kMillisecond);

}  // namespace
