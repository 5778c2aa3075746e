// The first pass's frame evidence: per frame, which bins hold a steady line
// and at what frequency, from the steadiness-weighted spectrum of the frames
// around it (evidence smoothed in both directions, so that a drone's first
// frames are seen as well as its last).
//
// Frames are long (the power of two at or above 1.2 s: 1.49 s at 11 kHz,
// bins of 0.67 Hz), so that a drone's lines stand apart from the partials
// of speech and notes beside them, which move within the frame and spread.
// Per frame m (Hann, N samples, hop N/4 at the decimated rate; frame m
// spans samples [m hop, m hop + N), zeros past the end) the product
// P_m,k = X_m,k conj X_m-1,k keeps the power that stays in phase from one
// frame to the next; C_m = sum of P over frames m - W ... m + W (W: 0.5 s
// each side, at least one frame). For bins below the top:
// - peakiness M_k = min(6, |C_k| / mean |C| over bins k - 8 ... k + 8),
//   level-free (0 where the neighbourhood is empty: digital silence);
// - line frequency nu_k (bins): k plus the phase advance of C_k beyond the
//   bin's own, N / (2 pi hop) per radian (only where M_k >= 0.25; such a
//   bin adds little to a comb, and none elsewhere).
// A candidate fundamental's comb is the mean over its harmonics n up to the
// top, weighted 1/n, of M at the better of the two bins around n f, each
// times how well that bin's line frequency matches n f (a Gaussian of 0.2
// bins): a drone's lines lie at n f, speech and notes that merely pass
// through the bins do not. The 1/n weights let a drone of a few strong low
// harmonics (the first three, 1/n^2) stand out as well as one of many.
//
// Not real-time safe (allocates in the constructor). The samples are
// borrowed for the object's life.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "fft/real_fft.h"

namespace quelo {

struct LineFrame {
  int64_t index = 0;
  const float* peakiness = nullptr;  // per bin below Bins()
  const float* line = nullptr;       // line frequency per bin, in bins
};

class FrameEvidence {
 public:
  FrameEvidence(const float* samples, int64_t count, double sampleRate, double top);

  int64_t Frames() const { return frames_; }
  int64_t FrameSize() const { return size_; }
  int64_t Hop() const { return hop_; }
  double FrameSeconds() const { return static_cast<double>(hop_) / rate_; }
  // The time frame m's evidence belongs to, in seconds from the first
  // sample: midway between the centres of frames m - 1 and m.
  double CentreSeconds(int64_t m) const;
  double BinHz() const { return rate_ / static_cast<double>(size_); }
  double Top() const { return top_; }
  int64_t Bins() const { return bins_; }

  // Frames in order: false once all are given. Restart goes back to frame
  // `from` (the frames before it are not given).
  bool Next(LineFrame& frame);
  void Restart(int64_t from = 0);

  // The comb of candidate f (Hz) in a frame, 0 ... 6.
  double Comb(const LineFrame& frame, double f) const;
  // Harmonic n's evidence at n f: its better bin's peakiness times the
  // line's match, 0 ... 6.
  double HarmonicEvidence(const LineFrame& frame, double f, int64_t n) const;
  // The fundamental the matched lines near n f give (the phase vocoder's
  // frequency, weighted by n and peakiness); f itself where none match.
  double Refine(const LineFrame& frame, double f) const;

 private:
  void Transform(int64_t m, std::complex<float>* into);
  void LinesOf(int64_t m);
  double Match(double offset) const;

  const float* samples_;
  int64_t count_;
  double rate_, top_;
  int64_t size_, hop_, bins_, frames_, half_;  // half_: W frames each side
  RealFft fft_;
  std::vector<float> window_, work_;
  // The last 2W + 2 transforms (bins below bins_ + 8), by frame modulo.
  std::vector<std::complex<float>> spectra_;
  std::vector<std::complex<double>> sum_;
  std::vector<double> magnitude_;
  std::vector<float> peakiness_, line_;
  // The match's Gaussian at 32 points per width, out to 5 widths.
  static constexpr int64_t kMatchSteps = 32, kMatchPoints = 5 * kMatchSteps + 1;
  std::array<double, kMatchPoints> match_{};
  int64_t next_ = 0, transformed_ = 0;
};

}  // namespace quelo
