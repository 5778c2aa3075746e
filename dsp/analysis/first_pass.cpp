#include "dsp/analysis/first_pass.h"

#include <algorithm>
#include <cmath>
#include <mutex>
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
constexpr int64_t kWidePicks = 4;
constexpr double kSubmultipleShare = 0.6;
constexpr double kLeastHeldShare = 0.98;
constexpr double kLeastWideScore = 8.0;
constexpr double kMultipleShare = 0.75;  // of the best path's score, for a lower fundamental to explain it
constexpr double kMultipleTolerance = 0.02;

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

// The wide range's candidates worth a path: each bin's peakiness and line
// frequency averaged over every frame (the line weighted by peakiness,
// where one was taken), the wide range's candidates combed on that mean,
// and the strongest kWidePicks peaks of that comb (each the best within
// -+2.5 %), strongest first.
std::vector<double> WidePicks(const std::vector<float>& mono, double rate, double passTop, const FirstPassRange& range) {
  const FrameEvidence evidence(mono.data(), static_cast<int64_t>(mono.size()), rate, passTop);
  const auto bins = static_cast<size_t>(evidence.Bins());
  // Sums in fixed point, so that they do not depend on the order in which
  // the threads add their frames.
  constexpr double kScale = 1 << 20;
  std::vector<int64_t> peak(bins, 0), weighted(bins, 0), lineWeight(bins, 0);
  std::mutex sums;
  ForFrames(mono, rate, passTop, [&](FrameEvidence&, const LineFrame& frame) {
    const std::lock_guard<std::mutex> lock(sums);
    for (size_t k = 0; k < bins; ++k) {
      const int64_t p = std::llround(frame.peakiness[k] * kScale);
      peak[k] += p;
      if (frame.line[k] > -1e8f) {
        weighted[k] += std::llround(frame.peakiness[k] * static_cast<double>(frame.line[k]) * kScale);
        lineWeight[k] += p;
      }
    }
  });
  std::vector<float> meanPeak(bins), meanLine(bins);
  const double frames = static_cast<double>(evidence.Frames()) * kScale;
  for (size_t k = 0; k < bins; ++k) {
    meanPeak[k] = static_cast<float>(static_cast<double>(peak[k]) / frames);
    meanLine[k] = lineWeight[k] > 0
                      ? static_cast<float>(static_cast<double>(weighted[k]) / static_cast<double>(lineWeight[k]))
                      : -1e9f;
  }
  const LineFrame mean{0, meanPeak.data(), meanLine.data()};
  const std::vector<double> candidates = Candidates(range, evidence.BinHz(), evidence.Top());
  std::vector<double> comb(candidates.size());
  for (size_t j = 0; j < candidates.size(); ++j) comb[j] = evidence.Comb(mean, candidates[j]);
  std::vector<size_t> order(candidates.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return comb[a] > comb[b]; });
  // The best comb within a few candidates of f (none outside the range).
  const double relative = candidates.size() > 1 ? candidates[1] / candidates[0] - 1.0 : 0.0;
  const auto combNear = [&](double f, size_t& at) {
    const auto from = std::lower_bound(candidates.begin(), candidates.end(), f * (1.0 - 3.0 * relative));
    const auto to = std::upper_bound(candidates.begin(), candidates.end(), f * (1.0 + 3.0 * relative));
    if (from == to) return 0.0;
    at = static_cast<size_t>(std::max_element(comb.begin() + (from - candidates.begin()),
                                              comb.begin() + (to - candidates.begin())) - comb.begin());
    return comb[at];
  };
  std::vector<double> picks;
  for (size_t j : order) {
    if (static_cast<int64_t>(picks.size()) == kWidePicks) break;
    // A multiple's comb reads only the drone's strongest harmonics, so it
    // can beat the drone's own: the lowest fundamental whose comb holds
    // kSubmultipleShare of it is taken instead (one an octave below a drone
    // holds about 0.45 of the drone's: its odd harmonics are missing).
    for (int k = static_cast<int>(candidates[j] / range.lowestHz); k >= 2; --k) {
      size_t at = 0;
      if (combNear(candidates[j] / k, at) >= kSubmultipleShare * comb[j]) {
        j = at;
        break;
      }
    }
    const double f = candidates[j];
    const bool near = std::any_of(picks.begin(), picks.end(), [&](double p) {
      return std::fabs(std::log(f / p)) < 2.0 * kRangeShare;
    });
    if (!near) picks.push_back(f);
  }
  return picks;
}

}  // namespace

bool IsWide(const FirstPassRange& range) {
  return range.highestHz > range.lowestHz * (1.0 + kRangeShare) / (1.0 - kRangeShare) * 1.001;
}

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
  std::vector<FirstPassRange> ranges{range_};
  if (IsWide(range_)) {
    ranges.clear();
    for (const double f : WidePicks(mono, decimator_.OutputRate(), decimator_.PassTop(), range_)) {
      const FirstPassRange about = RangeAbout(f);
      ranges.push_back({std::max(about.lowestHz, range_.lowestHz), std::min(about.highestHz, range_.highestHz)});
    }
  }
  FrameEvidence evidence(mono.data(), static_cast<int64_t>(mono.size()), decimator_.OutputRate(),
                         decimator_.PassTop());
  const double top = evidence.Top();
  const int64_t frames = evidence.Frames();
  // Every range's candidates side by side.
  std::vector<std::vector<double>> perRange;
  std::vector<double> all;
  for (const FirstPassRange& r : ranges) {
    perRange.push_back(Candidates(r, evidence.BinHz(), top));
    all.insert(all.end(), perRange.back().begin(), perRange.back().end());
  }
  const auto count = static_cast<int64_t>(all.size());
  // Every frame's combs (frames are independent: in parallel), then a path
  // through them per range.
  std::vector<float> combs(static_cast<size_t>(frames * count));
  ForFrames(mono, decimator_.OutputRate(), decimator_.PassTop(), [&](FrameEvidence& e, const LineFrame& frame) {
    float* row = &combs[static_cast<size_t>(frame.index * count)];
    for (int64_t j = 0; j < count; ++j) row[j] = static_cast<float>(e.Comb(frame, all[j]));
  });
  std::vector<std::vector<int32_t>> paths;
  std::vector<double> scores, heldShares;
  int64_t offset = 0;
  for (const std::vector<double>& c : perRange) {
    const auto n = static_cast<int64_t>(c.size());
    FundamentalPath path(n);
    for (int64_t m = 0; m < frames; ++m) path.Add(&combs[static_cast<size_t>(m * count + offset)]);
    paths.push_back(path.Finish());
    scores.push_back(path.Score());
    int64_t inDrone = 0, held = 0;
    for (int64_t m = 0; m < frames; ++m) {
      if (paths.back()[m] < 0) continue;
      ++inDrone;
      held += combs[static_cast<size_t>(m * count + offset + paths.back()[m])] > kFirstPassCosts.threshold ? 1 : 0;
    }
    heldShares.push_back(inDrone ? static_cast<double>(held) / static_cast<double>(inDrone) : 0.0);
    offset += n;
  }
  std::vector<float>().swap(combs);
  // Searching the wide range picks the strongest series there is, a held
  // note's too: a drone's comb stays above the threshold in nearly every
  // frame of its span, while notes fall below it between them; and a
  // drone holds more evidence in all than a few seconds of one note.
  if (IsWide(range_))
    for (size_t r = 0; r < ranges.size(); ++r)
      if (heldShares[r] < kLeastHeldShare || scores[r] < kLeastWideScore) {
        scores[r] = 0.0;
        std::fill(paths[r].begin(), paths[r].end(), -1);
      }
  // The best path, or one at the lowest fundamental that explains it
  // nearly as well: every multiple of a drone is a series too.
  const auto centre = [&](size_t r) { return std::sqrt(ranges[r].lowestHz * ranges[r].highestHz); };
  const auto strongest = static_cast<size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
  size_t chosen = strongest;
  for (size_t r = 0; r < ranges.size(); ++r) {
    const double ratio = centre(strongest) / centre(r);
    if (ratio < 1.5 || std::fabs(ratio - std::round(ratio)) > kMultipleTolerance * ratio) continue;
    if (scores[r] >= kMultipleShare * scores[strongest] && scores[r] > 0.0 && centre(r) < centre(chosen)) chosen = r;
  }
  range_ = ranges[chosen];
  score_ = scores[chosen];
  heldShare_ = heldShares[chosen];
  const std::vector<double>& candidates = perRange[chosen];
  const std::vector<int32_t>& best = paths[chosen];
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
