#include "dsp/analysis/decimator.h"

#include <algorithm>
#include <cmath>

namespace quelo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kBaseRate = 11025.0;
constexpr double kTop = 4500.0;
constexpr double kTopShare = 0.41;
constexpr double kBlackmanWidth = 5.5;  // transition width times length over the rate

}  // namespace

int Decimator::FactorFor(double sampleRate) {
  return std::max(1, static_cast<int>(std::lround(sampleRate / kBaseRate)));
}

Decimator::Decimator(double sampleRate, int channels)
    : channels_(std::max(1, channels)), factor_(FactorFor(sampleRate)), outputRate_(sampleRate / factor_) {
  if (factor_ == 1) return;
  // Pass up to PassTop, stop from the output rate less it: the aliases of
  // the transition land above PassTop.
  const double transition = outputRate_ - 2.0 * PassTop();
  const auto length = static_cast<int64_t>(std::ceil(kBlackmanWidth * sampleRate / transition)) | 1;
  length_ = length;
  taps_.resize(static_cast<size_t>(length));
  const double cut = 0.5 / factor_;  // cycles per input sample
  const double middle = 0.5 * static_cast<double>(length - 1);
  double sum = 0.0;
  for (int64_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) - middle;
    const double sinc = t == 0.0 ? 2.0 * cut : std::sin(2.0 * kPi * cut * t) / (kPi * t);
    const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * i / (length - 1)) + 0.08 * std::cos(4.0 * kPi * i / (length - 1));
    taps_[i] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  for (float& t : taps_) t = static_cast<float>(t / sum);
  padded_ = (length + kLanes - 1) / kLanes * kLanes;
  taps_.resize(static_cast<size_t>(padded_), 0.0f);
  // The newest `length` samples twice over, and room for the padding's
  // reads past them.
  history_.assign(static_cast<size_t>(2 * length + padded_), 0.0f);
  // The filter's delay: the first (length - 1) / 2 input samples produce
  // nothing; zeros before the start.
  seen_ = -static_cast<int64_t>(middle);
}

double Decimator::PassTop() const { return std::min(kTop, kTopShare * outputRate_); }

void Decimator::Push(float sample) {
  const int64_t n = length_;
  history_[written_] = history_[written_ + n] = sample;
  written_ = (written_ + 1) % n;
  // history_[written_ ... written_ + n) holds the newest n, oldest first.
  if (seen_ >= 0 && seen_ % factor_ == 0) {
    // Eight running sums, so that the products vectorise (the taps are
    // padded with zeros to a multiple of eight).
    const float* h = &history_[written_];
    float acc[kLanes] = {};
    for (int64_t i = 0; i < padded_; i += kLanes)
      for (int64_t l = 0; l < kLanes; ++l) acc[l] += taps_[i + l] * h[i + l];
    float sum = 0.0f;
    for (float a : acc) sum += a;
    out_.push_back(sum);
  }
  ++seen_;
}

void Decimator::Add(const float* interleaved, int64_t frames) {
  inputFrames_ += frames;
  const float scale = 1.0f / static_cast<float>(channels_);
  for (int64_t f = 0; f < frames; ++f) {
    float mean = 0.0f;
    for (int c = 0; c < channels_; ++c) mean += interleaved[f * channels_ + c];
    mean *= scale;
    if (!std::isfinite(mean)) mean = 0.0f;
    if (factor_ == 1) {
      out_.push_back(mean);
    } else {
      Push(mean);
    }
  }
}

std::vector<float> Decimator::Finish() {
  if (factor_ > 1) {
    const int64_t wanted = (inputFrames_ + factor_ - 1) / factor_;
    while (static_cast<int64_t>(out_.size()) < wanted) Push(0.0f);
  }
  return std::move(out_);
}

}  // namespace quelo
