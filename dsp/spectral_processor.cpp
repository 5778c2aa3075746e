#include "dsp/spectral_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu/denormal_guard.h"
#include "dsp/harmonic_suppression.h"

namespace quelo {

namespace {

// 2^20, 120 dB above full scale: a frame of such samples still transforms
// and resynthesises without overflowing single precision.
constexpr float kLargestInput = 1048576.0f;

template <typename T>
void ZeroFill(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
}

}  // namespace

void SpectralProcessor::Init(int64_t baseFrameSize, int64_t overlapFactor, int64_t zeroPadFactor,
                             float rate) {
  frame_.Init(baseFrameSize, overlapFactor, zeroPadFactor, rate);
  const int64_t n = frame_.FrameSize();
  inputQueue_.assign(2 * n, 0.0f);
  outputQueue_.assign(2 * n, 0.0f);
  retainedInput_ = n - frame_.Hop();

  const int64_t replaced = ReplacedBinCount(frame_.SuppressedBins());
  keepFlags_.assign(replaced, 0);
  replacedMagnitude_.assign(replaced, 0.0f);
  medianMagnitude_.assign(replaced, 0.0f);
  medianWindow_.assign(MedianScratchFloats(MedianHalfWidth(frame_.RateRatio())), 0.0f);

  tracking_.Init({frame_.SampleRate(), n, frame_.Hop(), n / 2 + 1});
  method_ = requestedMethod_;
  fundamental_ = requestedFundamental_;
  tracking_.Start(fundamental_);

  inputFill_ = retainedInput_;
  streamFrames_ = 0;
}

void SpectralProcessor::Reset() {
  ZeroFill(inputQueue_);
  ZeroFill(outputQueue_);
  frame_.Reset();
  ZeroFill(keepFlags_);
  ZeroFill(replacedMagnitude_);
  ZeroFill(medianMagnitude_);
  ZeroFill(medianWindow_);
  tracking_.Start(fundamental_);
  inputFill_ = retainedInput_;
  streamFrames_ = 0;
}

void SpectralProcessor::RestartWithWhatWasLearned() {
  ZeroFill(inputQueue_);
  ZeroFill(outputQueue_);
  frame_.RewindKeepingAverages();
  if (method_ == SuppressionMethod::kTracking) tracking_.RewindToStart();
  inputFill_ = retainedInput_;
  streamFrames_ = 0;
}

// Frame q holds the stream's samples [q hop + hop - N, q hop + hop): the
// first starts with the N - hop zeros the queue is filled with.
double SpectralProcessor::NextFrameCentreSeconds() const {
  const double centre =
      static_cast<double>(streamFrames_ * frame_.Hop() + frame_.Hop()) - 0.5 * static_cast<double>(frame_.FrameSize());
  return centre / frame_.SampleRate();
}

// Settings requested since the last frame take effect here. The tracking
// stage starts afresh when it is switched on or its fundamental moves. It
// needs an unpadded transform; with padding the median method stays.
void SpectralProcessor::TakeUpSettings() {
  const SuppressionMethod next = frame_.PadFactor() == 1 ? requestedMethod_ : SuppressionMethod::kMedian;
  const bool restart =
      next == SuppressionMethod::kTracking && (method_ != next || fundamental_ != requestedFundamental_);
  method_ = next;
  fundamental_ = requestedFundamental_;
  if (restart) tracking_.Start(fundamental_);
}

void SpectralProcessor::SuppressMedian(double intensityExponent) {
  const HarmonicBandBuffers buffers{
      .trueFrequency = frame_.TrueFrequency(),
      .magnitude = frame_.Magnitude(),
      .keepFlags = keepFlags_.data(),
      .replacedMagnitude = replacedMagnitude_.data(),
      .medianMagnitude = medianMagnitude_.data(),
      .medianWindow = medianWindow_.data(),
      .binCount = frame_.SuppressedBins(),
      .medianHalfWidth = MedianHalfWidth(frame_.RateRatio()),
      .path = frame_.StepPath()};
  SuppressHarmonicBands(buffers, frame_.SampleRate(), intensityExponent, fundamental_);
}

// The spine of a frame: the settings, the analysis, the method, the
// resynthesis and the overlap-add; then the input queue moves on a hop.
void SpectralProcessor::ProcessFrame(float intensity, double intensityExponent) {
  inputFill_ = retainedInput_;
  TakeUpSettings();
  frame_.Analyse(inputQueue_.data());
  const bool tracking = method_ == SuppressionMethod::kTracking;
  if (tracking) {
    GuideFrame entry;
    if (guide_) entry = guide_->At(NextFrameCentreSeconds());
    tracking_.SetGuide(guide_ ? &entry : nullptr);
    tracking_.SetFramePath(frame_.StepPath());
    tracking_.ProcessFrame(frame_.Spectrum(), frame_.Magnitude(), frame_.TransientMagnitude(), intensity);
  } else {
    SuppressMedian(intensityExponent);
  }
  frame_.ResynthesiseBins();
  if (tracking) tracking_.WriteBins(frame_.Spectrum());
  frame_.OverlapAdd(outputQueue_.data());
  std::memmove(inputQueue_.data(), inputQueue_.data() + frame_.Hop(),
               static_cast<size_t>(retainedInput_) * sizeof(float));
  ++streamFrames_;
}

void SpectralProcessor::Process(int64_t frames, const float* input, float* output, float intensity) {
  if (frames <= 0) return;
  DenormalGuard flushDenormals;
  const double intensityExponent = static_cast<double>(intensity) * kIntensityExponentScale;
  const int64_t frameSize = frame_.FrameSize();
  // Stretches up to the next frame at a time: all of a stretch's input is
  // read before its output is written, so the arrays may be the same.
  for (int64_t j = 0; j < frames;) {
    const int64_t count = std::min(frames - j, frameSize - inputFill_);
    float* queued = inputQueue_.data() + inputFill_;
    for (int64_t i = 0; i < count; ++i) {
      // A single NaN or infinity would poison a bin's running average and
      // phase for the life of the processor; it enters as silence instead.
      // Finite samples near the float limit would overflow the transform
      // sums into the same state, so they are clipped far above full scale.
      const float sample = input[j + i];
      const float clipped = std::min(std::max(sample, -kLargestInput), kLargestInput);
      queued[i] = std::fabs(sample) <= std::numeric_limits<float>::max() ? clipped : 0.0f;
    }
    std::copy_n(outputQueue_.data() + (inputFill_ - retainedInput_), count, output + j);
    inputFill_ += count;
    j += count;
    if (inputFill_ == frameSize) ProcessFrame(intensity, intensityExponent);
  }
}

}  // namespace quelo
