#include "cli/analysis/steady_spectrum.h"

#include <algorithm>
#include <cmath>

namespace quelo::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameSeconds = 0.37;
constexpr int kSmallestFrame = 1 << 10, kLargestFrame = 1 << 16;
constexpr double kLowestDb = -160;  // the histogram's first cell starts here, 1 dB a cell
constexpr double kKeptShare = 0.75;  // the level reached in three frames of four

}  // namespace

int SteadySpectrum::FrameSizeFor(double sampleRate) {
  const double octaves = std::round(std::log2(std::max(sampleRate, 1.0) * kFrameSeconds));
  return int(std::clamp(std::exp2(octaves), double(kSmallestFrame), double(kLargestFrame)));
}

SteadySpectrum::SteadySpectrum(double sampleRate, int channels, double topHz, int64_t mostFrames)
    : sampleRate_(sampleRate),
      channels_(std::max(channels, 1)),
      size_(FrameSizeFor(sampleRate)),
      bins_(std::min(size_ / 2, int(std::ceil(topHz / (sampleRate / size_)))) + 1),
      buffered_(channels_, std::vector<float>(size_)),
      window_(size_),
      work_(size_ + 2),
      power_(bins_),
      fft_(size_) {
  // Every frame analysed adds one count; the first after a whole frame,
  // then one each half frame, or one zero-padded frame for a short stream.
  const int64_t hop = size_ / 2;
  const int64_t analysed = mostFrames >= size_ ? (mostFrames - size_) / hop + 1 : 1;
  const size_t cells = size_t(bins_) * kCells;
  if (analysed <= UINT8_MAX) narrowCounts_.resize(cells);
  else wideCounts_.resize(cells);
  for (int i = 0; i < size_; ++i) window_[i] = float(0.5 - 0.5 * std::cos(2 * kPi * i / size_));
}

void SteadySpectrum::Add(const float* interleaved, int64_t frames) {
  for (int64_t f = 0; f < frames; ++f) AddFrame(interleaved + f * channels_);
}

void SteadySpectrum::AddFrame(const float* frame) {
  for (int c = 0; c < channels_; ++c) buffered_[c][fill_] = frame[c];
  if (++fill_ < size_) return;
  AnalyseFrame();
  const int hop = size_ / 2;
  for (auto& buffered : buffered_) std::copy(buffered.begin() + hop, buffered.end(), buffered.begin());
  fill_ -= hop;
}

void SteadySpectrum::AnalyseFrame() {
  // One-sided Hann spectrum of A cos(wt): the main lobe holds A^2 n^2 3/32.
  const double scale = 32.0 / (3.0 * double(size_) * size_ * channels_);
  std::fill(power_.begin(), power_.end(), 0.0);
  for (const auto& samples : buffered_) {
    for (int i = 0; i < size_; ++i) work_[i] = samples[i] * window_[i];
    fft_.Forward(work_.data());
    for (int k = 0; k < bins_; ++k) power_[k] += (double(work_[2 * k]) * work_[2 * k] + double(work_[2 * k + 1]) * work_[2 * k + 1]) * scale;
  }
  for (int k = 0; k < bins_; ++k) {
    const double db = power_[k] > 0 ? 10 * std::log10(power_[k]) : kLowestDb;
    const int cell = std::clamp(int(std::floor(db - kLowestDb)), 0, kCells - 1);
    const size_t at = size_t(k) * kCells + cell;
    if (!narrowCounts_.empty()) ++narrowCounts_[at];
    else ++wideCounts_[at];
  }
  ++frames_;
}

uint32_t SteadySpectrum::Count(size_t cell) const {
  return narrowCounts_.empty() ? wideCounts_[cell] : narrowCounts_[cell];
}

std::vector<double> SteadySpectrum::Finish() {
  if (frames_ == 0 && fill_ > 0) {
    for (auto& samples : buffered_) std::fill(samples.begin() + fill_, samples.end(), 0.0f);
    AnalyseFrame();
  }
  std::vector<double> kept(bins_, 0.0);
  if (frames_ == 0) return kept;
  // The level exceeded by kKeptShare of the frames.
  const double wanted = (1 - kKeptShare) * double(frames_);
  for (int k = 0; k < bins_; ++k) {
    const size_t first = size_t(k) * kCells;
    double below = 0;
    int cell = 0;
    while (cell < kCells - 1 && below + Count(first + cell) < wanted) below += Count(first + cell++);
    const uint32_t count = Count(first + cell);
    const double within = count > 0 ? std::clamp((wanted - below) / count, 0.0, 1.0) : 0.0;
    // The first cell holds digital silence and everything as low.
    kept[k] = cell == 0 ? 0.0 : std::pow(10.0, (kLowestDb + cell + within) / 10);
  }
  return kept;
}

}  // namespace quelo::cli
