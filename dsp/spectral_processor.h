// One channel of the harmonic drone suppressor: a short-time Fourier
// processor that removes a steady 236.5 Hz drone and its harmonics.
//
// Contract
// - InitForRate builds every buffer and the FFT plans for one sample rate
//   with the effect's configuration (dsp/effect_settings.h), which is what
//   every host wants; Init takes the geometry from the caller. They are the
//   only calls that allocate (std::bad_alloc propagates). Expected
//   arguments: positive sizes, an overlap of 3 or more (below it the
//   squared Hann windows do not sum flat) and a rate for which
//   IsSupportedSampleRate holds.
// - Process streams `frames` samples; input and output may be the same
//   array. Output sample t belongs to input sample t - FrameSize(). NaN and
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
//   unit's start (UnitStart, dsp/effect_settings.h), the median method at
//   236.5 Hz, bit for bit the original output.
//   kTracking is the method for real material (suppression_method.h,
//   tracking_suppression.h); it needs padFactor 1 (the median method
//   stays otherwise).
// - Frame path: the fastest instruction-set path by default, kScalar the
//   reference whose output is recorded bit for bit. The fast path's output
//   is within 1e-6 relative RMS of the reference's: relative to the
//   reference output for the median method, and to the larger of the
//   input and the reference output for the tracking method, whose error is
//   rounding at the input's scale (spectral_frame.h).
//   SetFramePath is real-time safe and takes effect at the next frame.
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
// - Guide: SetGuide lends the processor the tool's first pass over the
//   whole stream (dsp/analysis/drone_guide.h); each tracking frame then
//   takes the guide's entry at its centre's time (frames counted from the
//   stream's start: Init, Reset and RestartWithWhatWasLearned start them
//   again) and the stage follows it (TrackingSuppression::SetGuide).
//   nullptr (the default, what the unit and the LV2 plug-in run) leaves
//   the stage to its own causal decisions, bit for bit as without a guide.
//   Real-time safe; the guide must outlive its use. The median method
//   ignores it.
// - Not thread-safe: one thread drives one processor.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/analysis/drone_guide.h"
#include "dsp/effect_settings.h"
#include "dsp/frame_geometry.h"
#include "dsp/spectral_frame.h"
#include "dsp/suppression_method.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

class SpectralProcessor {
 public:
  void Init(int64_t baseFrameSize, int64_t overlap, int64_t padFactor, float sampleRate);
  void InitForRate(float sampleRate) { Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, sampleRate); }
  void Process(int64_t frames, const float* input, float* output, float intensity);
  void Reset();
  void RestartWithWhatWasLearned();

  // Real-time safe; effective from the next frame. The fundamental is
  // clamped to 40 ... 1000 Hz (NaN: 236.5 Hz).
  void SetMethod(SuppressionMethod next) { requestedMethod_ = next; }
  void SetFundamental(float hz) { requestedFundamental_ = UsableFundamental(hz); }
  void SetFramePath(InstructionSet path) { frame_.SetPath(path); }
  void SetGuide(const DroneGuide* guide) { guide_ = guide; }
  // The time (s) of the centre of the next frame's window in the stream.
  double NextFrameCentreSeconds() const;
  // True when frames take the fast path.
  bool UsesFastPath() const { return frame_.UsesFastPath(); }

  // For a host's meters, between Process calls (real-time safe): the method
  // the last frame used (and the fundamental), and the tracking stage below,
  // whose state tells what the processor does only while that method is
  // kTracking.
  SuppressionMethod ActiveMethod() const { return method_; }
  float Fundamental() const { return fundamental_; }
  // The geometry Init chose: the output is the input delayed by FrameSize().
  double SampleRate() const { return frame_.SampleRate(); }
  int64_t FrameSize() const { return frame_.FrameSize(); }     // N
  int64_t Hop() const { return frame_.Hop(); }
  int64_t TransformSize() const { return frame_.TransformSize(); }    // M
  int64_t SuppressedBins() const { return frame_.SuppressedBins(); }  // H
  // Input samples queued for the frame being filled (between calls
  // RetainedInput() <= InputFill() < FrameSize()), and what every frame
  // keeps of its input for the next (N - hop).
  int64_t InputFill() const { return inputFill_; }
  int64_t RetainedInput() const { return retainedInput_; }
  const std::vector<float>& InputQueue() const { return inputQueue_; }  // 2N
  const SpectralFrame& Frame() const { return frame_; }
  // The tracking stage, for its experimental switches and its state.
  TrackingSuppression& Tracking() { return tracking_; }
  const TrackingSuppression& Tracking() const { return tracking_; }

 private:
  void TakeUpSettings();
  void ProcessFrame(float intensity, double intensityExponent);
  void SuppressMedian(double intensityExponent);

  SpectralFrame frame_;
  int64_t inputFill_ = 0;                // samples in inputQueue_
  int64_t retainedInput_ = 0;            // N - hop: the input each frame keeps for the next, and
                                         // inputQueue_'s fill at start and after every frame. The
                                         // output's delay is N, not this.
  std::vector<float> inputQueue_;        // 2N
  std::vector<float> outputQueue_;       // 2N; positions 0 ... hop-1 used
  // The median method's scratch, sized by Init so that no frame allocates.
  std::vector<int32_t> keepFlags_;       // R
  std::vector<float> replacedMagnitude_; // R
  std::vector<float> medianMagnitude_;   // R
  std::vector<float> medianWindow_;      // MedianScratchFloats(w)
  // Suppression settings: requested ones are taken up at the next frame.
  SuppressionMethod method_ = kUnitStartMethod;
  float fundamental_ = UnitStart(SettingId::kFundamental);
  SuppressionMethod requestedMethod_ = kUnitStartMethod;
  float requestedFundamental_ = UnitStart(SettingId::kFundamental);
  TrackingSuppression tracking_;
  const DroneGuide* guide_ = nullptr;  // borrowed; nullptr: the stage decides alone
  int64_t streamFrames_ = 0;           // frames since the stream's start
};

}  // namespace quelo
