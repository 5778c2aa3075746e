// One channel of the harmonic drone suppressor: a short-time Fourier
// processor that removes a steady 236.5 Hz drone and its harmonics.
//
// Contract
// - Init builds every buffer and the FFT plan for one sample rate; it is
//   the only call that allocates (std::bad_alloc propagates). Expected
//   arguments: positive sizes, an overlap of 3 or more (below it the
//   squared Hann windows do not sum flat) and a rate for which
//   IsSupportedSampleRate holds; every host passes (kBaseFrameSize, kOverlapFactor,
//   kZeroPadFactor, rate) from dsp/effect_settings.h.
// - Process streams `frames` samples; input and output may be the same
//   array. Output sample t belongs to input sample t - frameSize. NaN and
//   infinities enter as silence and samples are clipped at +-2^20, so no
//   input can poison the running state. Denormals are flushed to zero for
//   the call (DenormalGuard) whatever the caller's mode, which is restored
//   on return: in the decaying sums of a long silence they would cost
//   many times the work of normal numbers.
//   Real-time safe: no allocation, no lock, no system call, no exception.
// - Reset returns the processor to its state just after Init (no
//   allocation, real-time safe).
// - Suppression settings: SetMethod and SetFundamental are real-time safe
//   and take effect at the next frame (the frame being filled when they
//   are called uses the new values). They may be called before Init; Init
//   and Reset keep them. Init allocates what either method needs at any
//   allowed fundamental, so switching never allocates. Defaults: the
//   median method at 236.5 Hz, bit for bit the original output.
//   kTracking is the method for real material (suppression_method.h,
//   tracking_suppression.h); it needs padFactor 1 (the median method
//   stays otherwise).
// - Frame path: the fastest instruction-set path by default (vector
//   analysis and resynthesis of the bins, frame_kernels.h, and the real
//   transforms; the tracking method keeps the complex forward transform,
//   see fast_frame.cpp), within 1e-6 relative RMS of the reference path. kScalar
//   selects the reference (libm and the complex transform), whose output
//   is recorded bit for bit. SetFramePath is real-time safe and takes
//   effect at the next frame; a path this machine lacks runs as the
//   reference, and so does every path when the frame is too short for
//   the real transform (below 16 points).
// - Offline start: RestartWithWhatWasLearned, called after Process has
//   seen the first seconds of a stream (a file), returns the processor to
//   the stream's start keeping what it learned, so that the stream fed
//   again from its first sample is cleaned from its first frame: the
//   running averages of the steady/transient split (which the median
//   method reads) and the whole tracking state (fundamental, models, gates,
//   admission, steadiness-weighted spectrum), the models' phases rotated
//   back to the start. Queues, phases and the overlap-add start empty, as
//   after Init. Real-time safe; a few seconds (2 to 5) of learning suit the
//   tracking method, which admits a steady drone within about 0.5 s.
// - Not thread-safe: one thread drives one processor.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/effect_settings.h"
#include "dsp/frame_geometry.h"
#include "dsp/suppression_method.h"
#include "dsp/tracking/tracking_suppression.h"
#include "fft/complex_fft.h"
#include "fft/real_fft.h"

namespace quelo {

struct SpectralProcessor {
  int64_t inputFill = 0;                // samples in inputQueue; retainedInput <= inputFill < N between calls
  std::vector<float> inputQueue;        // 2N
  std::vector<float> outputQueue;       // 2N; positions 0 ... hop-1 used
  std::vector<float> spectrum;          // M complex values (2M floats)
  std::vector<float> binPhase;          // M
  std::vector<float> accumulator;       // 2N; N ... 2N-1 stay zero
  std::vector<float> trueFrequency;     // R = H/8, Hz: only the bins that may be replaced
  std::vector<float> magnitude;         // M, steady part
  std::vector<float> averageMagnitude;  // M
  std::vector<float> window;            // N, periodic Hann
  std::vector<float> transientMagnitude;// M
  std::vector<int32_t> keepFlags;       // R
  std::vector<float> replacedMagnitude; // R
  std::vector<float> medianMagnitude;   // R
  float rateRatio = 0.0f;
  double binSpacing = 0.0;
  double phaseAdvance = 0.0;
  double sampleRate = 0.0;
  int64_t retainedInput = 0;            // N - hop: the input each frame keeps for the next, and
                                        // inputQueue's fill at start and after every frame. The
                                        // output's delay is N, not this.
  int64_t hop = 0;
  int64_t overlap = 0;
  int64_t frameSize = 0;
  int64_t padFactor = 0;
  ComplexFft fft;                       // the reference path's transform
  RealFft realFft;                      // the fast path's (the tracking method's inverse)
  InstructionSet framePath = FastestInstructionSet();
  // Median scratch, sized by Init so that no frame allocates.
  std::vector<float> medianWindow;      // MedianScratchFloats(w)
  // Suppression settings: requested ones are taken up at the next frame.
  SuppressionMethod method = kUnitStartMethod;
  float fundamental = UnitStart(SettingId::kFundamental);
  SuppressionMethod requestedMethod = kUnitStartMethod;
  float requestedFundamental = UnitStart(SettingId::kFundamental);
  TrackingSuppression tracking;

  void Init(int64_t baseFrameSize, int64_t overlap, int64_t padFactor, float sampleRate);
  void Process(int64_t frames, const float* input, float* output, float intensity);
  void Reset();
  void RestartWithWhatWasLearned();
  // Real-time safe; effective from the next frame. The fundamental is
  // clamped to 40 ... 1000 Hz (NaN: 236.5 Hz).
  void SetMethod(SuppressionMethod next) { requestedMethod = next; }
  void SetFundamental(float hz) { requestedFundamental = UsableFundamental(hz); }
  void SetFramePath(InstructionSet path) { framePath = InstructionSetIsAvailable(path) ? path : InstructionSet::kScalar; }
  // True when frames take the fast path.
  bool UsesFastPath() const { return framePath != InstructionSet::kScalar && realFft.IsPlanned(); }
  // For a host's meters, between Process calls (real-time safe): the method
  // the last frame used, and the tracking stage, whose state tells what the
  // processor does only while that method is kTracking.
  SuppressionMethod ActiveMethod() const { return method; }
  const TrackingSuppression& Tracking() const { return tracking; }

  int64_t TransformSize() const { return padFactor * frameSize; }          // M
  int64_t SuppressedBins() const { return (padFactor * frameSize) / 2; }   // H
};

}  // namespace quelo
