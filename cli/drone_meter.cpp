/*
 * Measures how loud the drone's harmonics are in a stream. Add collects interleaved frames per
 * channel and hands each full window to AnalyseChannel, which adds its power spectrum to one
 * running sum over channels and windows. Levels then scales that sum to an average and reads one
 * level per harmonic from it, so it belongs after the last Add.
 */
#include "cli/drone_meter.h"

#include <algorithm>
#include <cmath>

namespace quelo::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinimumSize = 1 << 12;

// The power of two nearest above one second, shortened to fit the stream.
int WindowSizeFor(double sampleRate, int64_t expectedFrames) {
  // At 44100 Hz this grows to 65536; a stream of 10000 frames then halves it to 8192. An expected
  // count of 0 gives the minimum.
  int size = kMinimumSize;
  while (size < sampleRate && size < (1 << 20)) size *= 2;
  while (size > kMinimumSize && size > expectedFrames) size /= 2;
  return size;
}

}  // namespace

DroneMeter::DroneMeter(double sampleRate, int channels, int64_t expectedFrames)
    : channels_(channels),
      size_(WindowSizeFor(sampleRate, expectedFrames)),
      buffered_(channels, std::vector<float>(size_)),
      window_(size_),
      work_(size_ + 2),
      power_(size_ / 2 + 1) {
  for (int h = 1; h * kDroneFundamentalHz < sampleRate / 16; ++h)
    harmonicBins_.push_back(h * kDroneFundamentalHz * size_ / sampleRate);
  for (int i = 0; i < size_; ++i) window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / size_));
}

void DroneMeter::Add(const float* interleaved, int64_t frames) {
  for (int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels_; ++c) buffered_[c][fill_] = interleaved[f * channels_ + c];
    if (++fill_ < size_) continue;
    for (int c = 0; c < channels_; ++c) AnalyseChannel(c);
    ++windowsAnalysed_;
    const int hop = size_ / 2;
    for (auto& samples : buffered_) std::copy(samples.begin() + hop, samples.end(), samples.begin());
    fill_ -= hop;
  }
}

void DroneMeter::AnalyseChannel(int channel) {
  const std::vector<float>& samples = buffered_[channel];
  for (int i = 0; i < size_; ++i) work_[i] = samples[i] * window_[i];
  // In place: the two extra floats of work_ make room for size_ / 2 + 1 complex bins.
  fft_.Forward(work_.data(), size_);
  for (int k = 0; k <= size_ / 2; ++k)
    power_[k] += double(work_[2 * k]) * work_[2 * k] + double(work_[2 * k + 1]) * work_[2 * k + 1];
}

DroneLevels DroneMeter::Levels() {
  // A stream too short for one window (or its unanalysed end, when there was
  // none yet) is analysed zero-padded.
  if (windowsAnalysed_ == 0 && fill_ > 0) {
    for (auto& samples : buffered_) std::fill(samples.begin() + fill_, samples.end(), 0.0f);
    for (int c = 0; c < channels_; ++c) AnalyseChannel(c);
    ++windowsAnalysed_;
  }
  // One-sided Hann spectrum of A cos(wt): the main lobe holds A^2 n^2 3/32.
  const double scale = 32.0 / (3.0 * double(size_) * size_ * std::max<int64_t>(windowsAnalysed_, 1) * channels_);
  DroneLevels levels;
  double total = 0.0;
  for (double centre : harmonicBins_) {
    // A Hann main lobe is four bins wide: centre 74.3 takes bins 73 to 76. A whole-number centre
    // takes three, with power in the ratio 1/4, 1, 1/4.
    const int low = std::max(0, int(std::floor(centre)) - 1);
    const int high = std::min(size_ / 2, int(std::ceil(centre)) + 1);
    double lobe = 0.0;
    for (int k = low; k <= high; ++k) lobe += power_[k];
    const double squaredAmplitude = lobe * scale;
    total += squaredAmplitude;
    // The small addend keeps log10 finite: silence reads -200 dB.
    levels.harmonicDb.push_back(10.0 * std::log10(squaredAmplitude + 1e-20));
  }
  levels.totalDb = 10.0 * std::log10(total + 1e-20);
  return levels;
}

}  // namespace quelo::cli
