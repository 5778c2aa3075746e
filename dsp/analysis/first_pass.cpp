#include "dsp/analysis/first_pass.h"

#include <algorithm>
#include <cmath>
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

// Log-spaced candidates over the range, a quarter bin apart at the top
// harmonic.
std::vector<double> Candidates(const FirstPassRange& range, double binHz, double top) {
  const double hi = range.highestHz, lo = range.lowestHz;
  const double step = binHz / (4.0 * std::max(1.0, top / hi)) / hi;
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

}  // namespace

FirstPassRange RangeAbout(double fundamentalHz) {
  return {fundamentalHz * (1.0 - kRangeShare), fundamentalHz * (1.0 + kRangeShare)};
}

DroneFirstPass::DroneFirstPass(double sampleRate, int channels, const FirstPassRange& range)
    : sampleRate_(sampleRate), range_(range), decimator_(sampleRate, channels) {}

void DroneFirstPass::Add(const float* interleaved, int64_t frames) { decimator_.Add(interleaved, frames); }

DroneGuide DroneFirstPass::Finish() {
  const std::vector<float> mono = decimator_.Finish();
  FrameEvidence evidence(mono.data(), static_cast<int64_t>(mono.size()), decimator_.OutputRate(),
                         decimator_.PassTop());
  const double top = evidence.Top();
  const std::vector<double> candidates = Candidates(range_, evidence.BinHz(), top);
  const auto count = static_cast<int64_t>(candidates.size());
  // The path.
  FundamentalPath path(count);
  std::vector<float> combs(candidates.size());
  LineFrame frame;
  while (evidence.Next(frame)) {
    for (int64_t j = 0; j < count; ++j) combs[j] = static_cast<float>(evidence.Comb(frame, candidates[j]));
    path.Add(combs.data());
  }
  const std::vector<int32_t> best = path.Finish();
  // Along it: the refined fundamental and each harmonic's evidence.
  const int64_t frames = evidence.Frames();
  const auto harmonics = std::max<int64_t>(1, static_cast<int64_t>(std::floor(top / range_.lowestHz)));
  std::vector<double> fundamental(static_cast<size_t>(frames), 0.0);
  std::vector<float> harmonicEvidence(static_cast<size_t>(frames * harmonics), 0.0f);
  std::vector<uint8_t> drone(static_cast<size_t>(frames), 0);
  evidence.Restart();
  const double step = candidates.size() > 1 ? candidates[1] - candidates[0] : 0.0;
  while (evidence.Next(frame)) {
    const int64_t m = frame.index;
    if (best[m] < 0) continue;
    const double f = candidates[best[m]];
    const double refined = std::clamp(evidence.Refine(frame, f), f - 2.0 * step, f + 2.0 * step);
    fundamental[m] = std::clamp(refined, range_.lowestHz, range_.highestHz);
    drone[m] = 1;
  }
  const double frameSeconds = evidence.FrameSeconds();
  fundamental = SmoothedInSpans(fundamental, std::max<int64_t>(1, std::llround(kSmoothSeconds / frameSeconds)));
  const std::vector<uint8_t> steady =
      SteadyInSpans(fundamental, std::max<int64_t>(1, std::llround(kSteadySeconds / frameSeconds)));
  evidence.Restart();
  while (evidence.Next(frame)) {
    const int64_t m = frame.index;
    if (!drone[m]) continue;
    for (int64_t n = 1; n <= harmonics && static_cast<double>(n) * fundamental[m] <= top; ++n)
      harmonicEvidence[m * harmonics + n - 1] = static_cast<float>(evidence.HarmonicEvidence(frame, fundamental[m], n));
  }
  std::vector<uint8_t> presence = HarmonicPresence(harmonicEvidence, drone, harmonics, frameSeconds);
  return DroneGuide(evidence.CentreSeconds(0), frameSeconds, std::move(fundamental), steady, std::move(presence),
                    harmonics, top);
}

}  // namespace quelo
