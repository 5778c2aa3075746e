#include "dsp/analysis/frame_evidence.h"

#include <algorithm>
#include <cmath>

namespace quelo {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kFrameSeconds = 1.2;   // the frame is the power of two at or above this
constexpr double kHalfSeconds = 0.5;    // the average's half span (at least a frame)
constexpr int64_t kLocal = 8;           // bins each side of the local mean
constexpr double kPeakCap = 6.0;
constexpr double kLineWidth = 0.2;      // bins
constexpr double kLineMin = 0.25;       // the least peakiness whose line is taken
constexpr float kNoLine = -1e9f;

int64_t PowerOfTwoAtLeast(double x) {
  int64_t n = 16;
  while (static_cast<double>(n) < x) n *= 2;
  return n;
}

}  // namespace

FrameEvidence::FrameEvidence(const float* samples, int64_t count, double sampleRate, double top)
    : samples_(samples), count_(count), rate_(sampleRate) {
  size_ = PowerOfTwoAtLeast(kFrameSeconds * rate_);
  hop_ = size_ / 4;
  const double bw = BinHz();
  top_ = std::min(top, 0.5 * rate_ - 2.0 * bw);
  bins_ = std::min<int64_t>(size_ / 2 - kLocal, static_cast<int64_t>(std::ceil(top_ / bw)) + 2);
  frames_ = std::max<int64_t>(1, (count_ + hop_ - 1) / hop_);
  half_ = std::max<int64_t>(1, std::llround(kHalfSeconds / FrameSeconds()));
  window_.resize(static_cast<size_t>(size_));
  for (int64_t i = 0; i < size_; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(size_)));
  work_.assign(static_cast<size_t>(size_ + 2), 0.0f);
  fft_ = RealFft(static_cast<int32_t>(size_));
  const int64_t kept = bins_ + kLocal;
  spectra_.assign(static_cast<size_t>((2 * half_ + 2) * kept), {});
  sum_.assign(static_cast<size_t>(kept), {});
  magnitude_.assign(static_cast<size_t>(kept), 0.0);
  peakiness_.assign(static_cast<size_t>(bins_), 0.0f);
  line_.assign(static_cast<size_t>(bins_), 0.0f);
  for (int64_t i = 0; i < kMatchPoints; ++i) {
    const double z = static_cast<double>(i) / kMatchSteps;
    match_[static_cast<size_t>(i)] = std::exp(-0.5 * z * z);
  }
}

// The products of frames m - 1 and m (summed symmetrically about frame m)
// belong to the time midway between their centres.
double FrameEvidence::CentreSeconds(int64_t m) const {
  return (static_cast<double>(m * hop_) + 0.5 * static_cast<double>(size_ - hop_)) / rate_;
}

void FrameEvidence::Restart(int64_t from) {
  next_ = std::clamp<int64_t>(from, 0, frames_);
  transformed_ = std::max<int64_t>(0, next_ - half_ - 1);
}

void FrameEvidence::Transform(int64_t m, std::complex<float>* into) {
  const int64_t kept = bins_ + kLocal;
  const int64_t start = m * hop_;
  for (int64_t i = 0; i < size_; ++i) {
    const int64_t t = start + i;
    work_[i] = t < count_ ? samples_[t] * window_[i] : 0.0f;
  }
  fft_.Forward(work_.data());
  for (int64_t k = 0; k < kept; ++k) into[k] = {work_[2 * k], work_[2 * k + 1]};
  into[0] = {};  // the DC bin holds no line of a drone
}

// C of frame m: the products of frames m - W ... m + W (m - W >= 1; frame
// 0's product with the silence before it is zero).
void FrameEvidence::LinesOf(int64_t m) {
  const int64_t kept = bins_ + kLocal;
  const int64_t ring = 2 * half_ + 2;
  const int64_t last = std::min(m + half_, frames_ - 1);
  while (transformed_ <= last) {
    Transform(transformed_, &spectra_[(transformed_ % ring) * kept]);
    ++transformed_;
  }
  std::fill(sum_.begin(), sum_.end(), std::complex<double>{});
  for (int64_t j = std::max<int64_t>(1, m - half_); j <= last; ++j) {
    const std::complex<float>* now = &spectra_[(j % ring) * kept];
    const std::complex<float>* before = &spectra_[((j - 1) % ring) * kept];
    for (int64_t k = 0; k < kept; ++k) {
      const std::complex<double> a{now[k].real(), now[k].imag()}, b{before[k].real(), -before[k].imag()};
      sum_[k] += a * b;
    }
  }
  for (int64_t k = 0; k < kept; ++k) magnitude_[k] = std::sqrt(std::norm(sum_[k]));
  // Local mean over k - 8 ... k + 8 (zeros beyond the ends), by a running sum.
  double local = 0.0;
  for (int64_t k = 0; k <= std::min(kLocal, kept - 1); ++k) local += magnitude_[k];
  const double perRadian = static_cast<double>(size_) / (2.0 * kPi * static_cast<double>(hop_));
  for (int64_t k = 0; k < bins_; ++k) {
    const double mean = local / static_cast<double>(2 * kLocal + 1);
    const double peak = mean > 1e-30 ? std::min(kPeakCap, magnitude_[k] / mean) : 0.0;
    peakiness_[k] = static_cast<float>(peak);
    // A line's frequency only where the bin could add to a comb; elsewhere
    // none that matches.
    if (peak >= kLineMin) {
      // The bin's own advance, k pi / 2 at a hop of N / 4, taken modulo 2 pi.
      const double own = 2.0 * kPi * static_cast<double>((k * hop_) % size_) / static_cast<double>(size_);
      double advance = std::arg(sum_[k]) - own;
      advance -= 2.0 * kPi * std::nearbyint(advance / (2.0 * kPi));
      line_[k] = static_cast<float>(static_cast<double>(k) + advance * perRadian);
    } else {
      line_[k] = kNoLine;
    }
    if (k + kLocal + 1 < kept) local += magnitude_[k + kLocal + 1];
    if (k - kLocal >= 0) local -= magnitude_[k - kLocal];
  }
}

bool FrameEvidence::Next(LineFrame& frame) {
  if (next_ >= frames_) return false;
  LinesOf(next_);
  frame.index = next_++;
  frame.peakiness = peakiness_.data();
  frame.line = line_.data();
  return true;
}

double FrameEvidence::Match(double offset) const {
  const double at = std::fabs(offset) * kMatchSteps / kLineWidth;
  return at < static_cast<double>(kMatchPoints - 1) ? match_[static_cast<size_t>(at + 0.5)] : 0.0;
}

double FrameEvidence::HarmonicEvidence(const LineFrame& frame, double f, int64_t n) const {
  const double nu = static_cast<double>(n) * f / BinHz();
  const auto k = static_cast<int64_t>(std::floor(nu));
  double best = 0.0;
  for (int64_t b = k; b <= k + 1; ++b) {
    if (b < 1 || b >= bins_) continue;
    best = std::max(best, frame.peakiness[b] * Match(frame.line[b] - nu));
  }
  return best;
}

double FrameEvidence::Comb(const LineFrame& frame, double f) const {
  const auto harmonics = static_cast<int64_t>(std::floor(top_ / f));
  if (harmonics < 1) return 0.0;
  double sum = 0.0, weights = 0.0;
  for (int64_t n = 1; n <= harmonics; ++n) {
    const double w = 1.0 / static_cast<double>(n);
    sum += w * HarmonicEvidence(frame, f, n);
    weights += w;
  }
  return sum / weights;
}

double FrameEvidence::Refine(const LineFrame& frame, double f) const {
  const double bw = BinHz();
  double num = 0.0, den = 0.0;
  for (int64_t n = 1; static_cast<double>(n) * f <= top_; ++n) {
    const double nu = static_cast<double>(n) * f / bw;
    const auto k = static_cast<int64_t>(std::floor(nu));
    int64_t pick = -1;
    float peak = 0.0f;
    for (int64_t b = k; b <= k + 1; ++b) {
      if (b >= 1 && b < bins_ && frame.peakiness[b] > peak) {
        peak = frame.peakiness[b];
        pick = b;
      }
    }
    if (pick < 0 || peak <= 2.0f || std::fabs(frame.line[pick] - nu) >= 0.5) continue;
    const double dn = static_cast<double>(n);
    num += peak * dn * frame.line[pick] * bw;
    den += peak * dn * dn;
  }
  return den > 0.0 ? num / den : f;
}

}  // namespace quelo
