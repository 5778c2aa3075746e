#include "dsp/analysis/first_pass.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/analysis/frame_evidence.h"
#include "dsp/analysis/fundamental_path.h"
#include "dsp/analysis/harmonic_presence.h"

namespace quelo {

namespace {

constexpr double kRangeShare = 0.025;
constexpr double kSmoothSeconds = 0.5;   // the fundamental's median, each side
constexpr double kSteadySeconds = 2.0;   // steadiness, each side
constexpr double kSteadyShare = 3e-4;    // of the fundamental
constexpr int64_t kFramesPerThread = 32; // about 12 s
constexpr int64_t kMostThreads = 4;

// Log-spaced candidates over the range, half a bin apart at the top
// harmonic.
std::vector<double> Candidates(const FirstPassRange& range, double binHz, double top) {
  const double hi = range.highestHz, lo = range.lowestHz;
  const double step = binHz / (2.0 * std::max(1.0, top / hi)) / hi;
  const auto count = static_cast<int64_t>(std::ceil(std::log(hi / lo) / std::log1p(step))) + 1;
  std::vector<double> c(static_cast<size_t>(count));
  for (int64_t j = 0; j < count; ++j) c[j] = std::min(hi, lo * std::exp(static_cast<double>(j) * std::log1p(step)));
  return c;
}

// Per span of drone frames, each fundamental replaced by the median of
// those within `half` frames in the same span.
std::vector<double> SmoothedInSpans(const std::vector<double>& f, int64_t half) {
  const auto frames = static_cast<int64_t>(f.size());
  std::vector<double> out(f.size(), 0.0), window;
  for (int64_t m = 0; m < frames; ++m) {
    if (f[m] <= 0.0) continue;
    window.clear();
    for (int64_t j = m; j >= std::max<int64_t>(0, m - half) && f[j] > 0.0; --j) window.push_back(f[j]);
    for (int64_t j = m + 1; j <= std::min(frames - 1, m + half) && f[j] > 0.0; ++j) window.push_back(f[j]);
    std::nth_element(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2), window.end());
    out[m] = window[window.size() / 2];
  }
  return out;
}

std::vector<uint8_t> SteadyInSpans(const std::vector<double>& f, int64_t half) {
  const auto frames = static_cast<int64_t>(f.size());
  std::vector<uint8_t> steady(f.size(), 0);
  for (int64_t m = 0; m < frames; ++m) {
    if (f[m] <= 0.0) continue;
    double lo = f[m], hi = f[m];
    for (int64_t j = std::max<int64_t>(0, m - half); j <= std::min(frames - 1, m + half); ++j) {
      if (f[j] <= 0.0) continue;
      lo = std::min(lo, f[j]);
      hi = std::max(hi, f[j]);
    }
    steady[m] = hi - lo <= kSteadyShare * f[m] ? 1 : 0;
  }
  return steady;
}

// Calls `each` for every frame of the evidence over `mono`, the frames cut
// into contiguous runs, one per thread (each with evidence of its own).
template <typename Each>
void ForFrames(const std::vector<float>& mono, double rate, double top, const Each& each) {
  const FrameEvidence probe(mono.data(), static_cast<int64_t>(mono.size()), rate, top);
  const int64_t frames = probe.Frames();
  const int64_t threads = std::clamp<int64_t>(frames / kFramesPerThread, 1, kMostThreads);
  auto run = [&](int64_t from, int64_t to) {
    FrameEvidence e(mono.data(), static_cast<int64_t>(mono.size()), rate, top);
    e.Restart(from);
    LineFrame frame;
    while (e.Next(frame) && frame.index < to) each(e, frame);
  };
  std::vector<std::thread> workers;
  for (int64_t t = 1; t < threads; ++t) workers.emplace_back(run, t * frames / threads, (t + 1) * frames / threads);
  run(0, frames / threads);
  for (std::thread& w : workers) w.join();
}

}  // namespace

FirstPassRange RangeAbout(double fundamentalHz) {
  return {fundamentalHz * (1.0 - kRangeShare), fundamentalHz * (1.0 + kRangeShare)};
}

DroneFirstPass::DroneFirstPass(double sampleRate, int channels, const FirstPassRange& range)
    : sampleRate_(sampleRate), range_(range), decimator_(sampleRate, channels) {}

void DroneFirstPass::Add(const float* interleaved, int64_t frames) {
  inputFrames_ += frames;
  decimator_.Add(interleaved, frames);
}

DroneGuide DroneFirstPass::Finish() {
  const std::vector<float> mono = decimator_.Finish();
  FrameEvidence evidence(mono.data(), static_cast<int64_t>(mono.size()), decimator_.OutputRate(),
                         decimator_.PassTop());
  const double top = evidence.Top();
  const std::vector<double> candidates = Candidates(range_, evidence.BinHz(), top);
  const auto count = static_cast<int64_t>(candidates.size());
  const int64_t frames = evidence.Frames();
  // Every frame's combs (frames are independent: in parallel), then the
  // path through them.
  std::vector<float> combs(static_cast<size_t>(frames * count));
  ForFrames(mono, decimator_.OutputRate(), decimator_.PassTop(), [&](FrameEvidence& e, const LineFrame& frame) {
    float* row = &combs[static_cast<size_t>(frame.index * count)];
    for (int64_t j = 0; j < count; ++j) row[j] = static_cast<float>(e.Comb(frame, candidates[j]));
  });
  FundamentalPath path(count);
  for (int64_t m = 0; m < frames; ++m) path.Add(&combs[static_cast<size_t>(m * count)]);
  const std::vector<int32_t> best = path.Finish();
  std::vector<float>().swap(combs);
  // Along it: the refined fundamental and, at it, each harmonic's evidence.
  const auto harmonics = std::max<int64_t>(1, static_cast<int64_t>(std::floor(top / range_.lowestHz)));
  std::vector<double> fundamental(static_cast<size_t>(frames), 0.0);
  std::vector<float> harmonicEvidence(static_cast<size_t>(frames * harmonics), 0.0f);
  std::vector<uint8_t> drone(static_cast<size_t>(frames), 0);
  const double step = candidates.size() > 1 ? candidates[1] - candidates[0] : 0.0;
  ForFrames(mono, decimator_.OutputRate(), decimator_.PassTop(), [&](FrameEvidence& e, const LineFrame& frame) {
    const int64_t m = frame.index;
    if (best[m] < 0) return;
    const double f = candidates[best[m]];
    const double refined = std::clamp(e.Refine(frame, f), f - 2.0 * step, f + 2.0 * step);
    fundamental[m] = std::clamp(refined, range_.lowestHz, range_.highestHz);
    drone[m] = 1;
    for (int64_t n = 1; n <= harmonics && static_cast<double>(n) * fundamental[m] <= top; ++n)
      harmonicEvidence[m * harmonics + n - 1] = static_cast<float>(e.HarmonicEvidence(frame, fundamental[m], n));
  });
  const double frameSeconds = evidence.FrameSeconds();
  fundamental = SmoothedInSpans(fundamental, std::max<int64_t>(1, std::llround(kSmoothSeconds / frameSeconds)));
  const std::vector<uint8_t> steady =
      SteadyInSpans(fundamental, std::max<int64_t>(1, std::llround(kSteadySeconds / frameSeconds)));
  std::vector<uint8_t> presence = HarmonicPresence(harmonicEvidence, drone, harmonics, frameSeconds);
  return DroneGuide(evidence.CentreSeconds(0), frameSeconds, std::move(fundamental), steady, std::move(presence),
                    harmonics, top, static_cast<double>(inputFrames_) / sampleRate_);
}

}  // namespace quelo
