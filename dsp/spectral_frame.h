// One channel's frame on its way from input to output: the periodic Hann
// window and the forward transform, the phase-vocoder analysis of the bins,
// their resynthesis, the inverse transform and the overlap-add, on either
// frame path.
//
// Contract
// - Paths: the reference path (libm and the complex transform; its output
//   is recorded bit for bit) or the fast path on an instruction-set path
//   (the frame kernels, detail/frame_kernels.h, and the real transform).
//   Tolerance: the RMS of the fast output's difference from the
//   reference's is below 1e-6 of the reference output's RMS for the median
//   method, and below 1e-6 of the larger of the input's and the reference
//   output's RMS for the tracking method, which writes the drone's bins
//   back as the spectrum less its model and so carries the transform's
//   rounding at the input's scale however much it removes (AnalyseFast).
//   SetPath(kScalar) selects the reference; a path this machine lacks runs
//   as the reference, and so does every path when the transform is too
//   short for the real one (below 16 points).
// - One frame is, in this order: Analyse; the method's suppression on the
//   bins (Magnitude(), Spectrum()); ResynthesiseBins; for the tracking
//   method its subtracted bins into Spectrum(); OverlapAdd. Between frames
//   the bins' phases and running averages and the overlap-add accumulator
//   carry over.
// - Sizes (N the frame, M the transform, M = padFactor N): Spectrum() 2M
//   floats, Magnitude() and TransientMagnitude() M (bins 0 ... M/2 used),
//   TrueFrequency() ReplacedBinCount(M/2) (harmonic_suppression.h).
// - Init allocates every buffer and both transform plans (std::bad_alloc
//   propagates); nothing else allocates, locks or throws: real-time safe.
// - Not thread-safe: one thread drives one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"
#include "fft/complex_fft.h"
#include "fft/real_fft.h"

namespace quelo {

struct FrameBins;

class SpectralFrame {
 public:
  // The geometry of SpectralProcessor::Init: N = baseFrameSize scaled with
  // the rate (frame_geometry.h), a hop of N / overlap.
  void Init(int64_t baseFrameSize, int64_t overlap, int64_t padFactor, float sampleRate);
  // Every buffer back to zero, as after Init.
  void Reset();
  // The phases, the spectrum and the overlap-add back to zero, keeping the
  // running averages of the magnitudes.
  void RewindKeepingAverages();

  // Real-time safe; effective from the next frame.
  void SetPath(InstructionSet path) { path_ = InstructionSetIsAvailable(path) ? path : InstructionSet::kScalar; }
  // True when frames take the fast path.
  bool UsesFastPath() const { return path_ != InstructionSet::kScalar && realFft_.IsPlanned(); }
  // The path of the frame being processed (chosen by Analyse): kScalar on
  // the reference path.
  InstructionSet StepPath() const { return fastFrame_ ? path_ : InstructionSet::kScalar; }

  // Windows input[0 ... N-1], transforms it and analyses the bins: their
  // magnitudes split into a steady and a transient part, their phases, and
  // the true frequencies of the bins the suppression may replace.
  void Analyse(const float* input);
  // Rebuilds the bins of Spectrum() from their magnitudes and phases.
  void ResynthesiseBins();
  // Transforms the bins back and overlap-adds the frame: the next hop of
  // output into output[0 ... hop-1].
  void OverlapAdd(float* output);

  float* Spectrum() { return spectrum_.data(); }
  float* Magnitude() { return magnitude_.data(); }  // the steady part
  const float* TransientMagnitude() const { return transientMagnitude_.data(); }
  const float* TrueFrequency() const { return trueFrequency_.data(); }
  const std::vector<float>& Window() const { return window_; }
  const ComplexFft& ReferenceTransform() const { return fft_; }

  double SampleRate() const { return sampleRate_; }
  float RateRatio() const { return rateRatio_; }
  double BinSpacing() const { return binSpacing_; }     // Hz
  double PhaseAdvance() const { return phaseAdvance_; }  // per bin and hop
  int64_t FrameSize() const { return frameSize_; }       // N
  int64_t Hop() const { return hop_; }
  int64_t Overlap() const { return overlap_; }
  int64_t PadFactor() const { return padFactor_; }
  int64_t TransformSize() const { return padFactor_ * frameSize_; }     // M
  int64_t SuppressedBins() const { return (padFactor_ * frameSize_) / 2; }  // H

 private:
  FrameBins BinsOnPath();
  void AnalyseReference(const float* input);
  void AnalyseFast(const float* input);
  void ResynthesiseReference();
  void OverlapAddStrided(float* output, int64_t stride, double gain);

  std::vector<float> window_;              // N, periodic Hann
  std::vector<float> spectrum_;            // M complex values (2M floats)
  std::vector<float> binPhase_;            // M
  std::vector<float> magnitude_;           // M, steady part
  std::vector<float> averageMagnitude_;    // M
  std::vector<float> transientMagnitude_;  // M
  std::vector<float> trueFrequency_;       // R = H/8, Hz: only the bins that may be replaced
  std::vector<float> accumulator_;         // 2N; N ... 2N-1 stay zero
  ComplexFft fft_;                         // the reference path's transform
  RealFft realFft_;                        // the fast path's
  InstructionSet path_ = FastestInstructionSet();
  bool fastFrame_ = false;                 // the frame being processed takes the fast path
  float rateRatio_ = 0.0f;
  double binSpacing_ = 0.0;
  double phaseAdvance_ = 0.0;
  double sampleRate_ = 0.0;
  int64_t hop_ = 0;
  int64_t overlap_ = 0;
  int64_t frameSize_ = 0;
  int64_t padFactor_ = 0;
};

}  // namespace quelo
