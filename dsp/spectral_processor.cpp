#include "dsp/spectral_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu/denormal_guard.h"
#include "dsp/fast_frame.h"
#include "dsp/frame_kernels.h"
#include "dsp/harmonic_suppression.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kInversePi = 0.3183098861837907;
constexpr double kInverseTwoPi = 0.15915494309189535;
// 1/21: the new magnitude weighs 1/21 in the running average, the old 20/21.
constexpr double kAverageWeight = 0.047619047619047616;
// Overlap-add scale. Each sample passes the Hann window twice (analysis and
// resynthesis), and O copies of the squared window at hop N/O sum to
// O times its mean, 3/8, for any O of 3 or more (its cosine terms cancel;
// at 2 they do not). OverlapAdd divides by O; dividing by the mean here
// (8/3, the same double as written out) brings everything the effect
// leaves alone out at unity whatever the overlap.
constexpr double kSquaredHannMean = 3.0 / 8.0;
constexpr double kOverlapAddScale = 1.0 / kSquaredHannMean;
static_assert(kOverlapAddScale == 8.0 / 3.0);
static_assert(kOverlapFactor >= 3, "squared Hann windows sum flat only at an overlap of 3 or more");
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
  sampleRate = static_cast<double>(rate);
  rateRatio = RateRatio(sampleRate);
  padFactor = zeroPadFactor;
  overlap = overlapFactor;
  frameSize = static_cast<int64_t>(static_cast<float>(baseFrameSize) * rateRatio);

  const int64_t n = frameSize;
  const int64_t m = TransformSize();
  inputQueue.assign(2 * n, 0.0f);
  outputQueue.assign(2 * n, 0.0f);
  spectrum.assign(2 * m, 0.0f);
  binPhase.assign(m, 0.0f);
  accumulator.assign(2 * n, 0.0f);
  magnitude.assign(m, 0.0f);
  averageMagnitude.assign(m, 0.0f);
  transientMagnitude.assign(m, 0.0f);

  hop = n / overlap;
  retainedInput = n - hop;

  const double u = 1.0 / static_cast<double>(padFactor * n);
  binSpacing = u * sampleRate;
  phaseAdvance = (static_cast<double>(hop) * kTwoPi) * u;

  // Planned here rather than on the first frame, so that no frame allocates.
  // Below 16 points the real plan is empty and frames take the reference path.
  fft = ComplexFft(static_cast<int32_t>(m));
  realFft = RealFft(static_cast<int32_t>(m));

  window.assign(n, 0.0f);
  const double inverseN = 1.0 / static_cast<double>(n);
  for (int64_t i = 0; i < n; ++i) {
    window[i] = static_cast<float>(std::cos((static_cast<double>(i) * kTwoPi) * inverseN) * -0.5 + 0.5);
  }

  const int64_t replaced = ReplacedBinCount(SuppressedBins());
  trueFrequency.assign(replaced, 0.0f);
  keepFlags.assign(replaced, 0);
  replacedMagnitude.assign(replaced, 0.0f);
  medianMagnitude.assign(replaced, 0.0f);
  medianWindow.assign(MedianScratchFloats(MedianHalfWidth(rateRatio)), 0.0f);

  tracking.Init({sampleRate, n, hop, n / 2 + 1});
  method = requestedMethod;
  fundamental = requestedFundamental;
  tracking.Start(fundamental);

  inputFill = retainedInput;
}

void SpectralProcessor::Reset() {
  ZeroFill(inputQueue);
  ZeroFill(outputQueue);
  ZeroFill(spectrum);
  ZeroFill(binPhase);
  ZeroFill(accumulator);
  ZeroFill(trueFrequency);
  ZeroFill(magnitude);
  ZeroFill(averageMagnitude);
  ZeroFill(transientMagnitude);
  ZeroFill(keepFlags);
  ZeroFill(replacedMagnitude);
  ZeroFill(medianMagnitude);
  ZeroFill(medianWindow);
  tracking.Start(fundamental);
  inputFill = retainedInput;
}

void SpectralProcessor::RestartWithWhatWasLearned() {
  ZeroFill(inputQueue);
  ZeroFill(outputQueue);
  ZeroFill(spectrum);
  ZeroFill(binPhase);
  ZeroFill(accumulator);
  // averageMagnitude keeps the running averages the frames built.
  if (method == SuppressionMethod::kTracking) tracking.RewindToStart();
  inputFill = retainedInput;
}

namespace {

void WindowAndTransform(SpectralProcessor& p) {
  std::fill(p.spectrum.begin(), p.spectrum.end(), 0.0f);
  for (int64_t i = 0; i < p.frameSize; ++i) p.spectrum[2 * i] = p.inputQueue[i] * p.window[i];
  p.fft.Forward(p.spectrum.data());
}

// Phase-vocoder analysis: the split of each bin's magnitude into a steady
// part (at most twice the running average) and the transient excess above
// it, and the true frequency of the bins the suppression may replace.
void Analyse(SpectralProcessor& p) {
  const int64_t highestBin = p.padFactor * (p.frameSize / 2);
  const auto frequencies = static_cast<int64_t>(p.trueFrequency.size());
  const double overlap = static_cast<double>(p.overlap);
  for (int64_t k = 0; k <= highestBin; ++k) {
    const double re = p.spectrum[2 * k];
    const double im = p.spectrum[2 * k + 1];
    const double amp = 2.0 * std::sqrt(re * re + im * im);
    const double phi = std::atan2(im, re);
    if (k < frequencies) {
      const double d = (phi - static_cast<double>(p.binPhase[k])) - static_cast<double>(k) * p.phaseAdvance;
      // Round the deviation to the even multiple of pi farther from zero.
      int64_t q = static_cast<int64_t>(d * kInversePi);
      if (q % 2 != 0) q += (q > 0) ? 1 : -1;
      const double deviation = d + static_cast<double>(q) * -kPi;
      p.trueFrequency[k] = static_cast<float>(
          ((deviation * overlap) * kInverseTwoPi + static_cast<double>(k)) * p.binSpacing);
    }
    p.binPhase[k] = static_cast<float>(phi);

    const float mag = static_cast<float>(amp);
    p.averageMagnitude[k] =
        static_cast<float>((mag + static_cast<double>(p.averageMagnitude[k]) * 20.0) * kAverageWeight);
    const float transient = p.averageMagnitude[k] * -2.0f + mag;
    p.transientMagnitude[k] = transient < 0.0f ? 0.0f : transient;
    const float steady = mag - p.transientMagnitude[k];
    p.magnitude[k] = steady < 0.0f ? 0.0f : steady;
  }
}

void Suppress(SpectralProcessor& p, double intensityExponent) {
  const HarmonicBandBuffers buffers{
      .trueFrequency = p.trueFrequency.data(),
      .magnitude = p.magnitude.data(),
      .keepFlags = p.keepFlags.data(),
      .replacedMagnitude = p.replacedMagnitude.data(),
      .medianMagnitude = p.medianMagnitude.data(),
      .medianWindow = p.medianWindow.data(),
      .binCount = p.SuppressedBins(),
      .medianHalfWidth = MedianHalfWidth(p.rateRatio),
      .path = p.UsesFastPath() ? p.framePath : InstructionSet::kScalar};
  SuppressHarmonicBands(buffers, p.sampleRate, intensityExponent, p.fundamental);
}

// Rebuild each bin from its (possibly replaced) magnitude and its analysis
// phase. Bin 0 takes half its amplitude: the one-sided inverse counts it in
// full, unlike every other bin.
void Resynthesise(SpectralProcessor& p) {
  const int64_t m = p.TransformSize();
  const int64_t highestBin = p.padFactor * (p.frameSize / 2);
  for (int64_t k = 0; k <= highestBin; ++k) {
    float a = p.magnitude[k] + p.transientMagnitude[k];
    if (k == 0) a *= 0.5f;
    const float phi = p.binPhase[k];
    p.spectrum[2 * k] = static_cast<float>(static_cast<double>(a) * static_cast<double>(std::cos(phi)));
    p.spectrum[2 * k + 1] = static_cast<float>(static_cast<double>(a) * static_cast<double>(std::sin(phi)));
  }
  if (p.method == SuppressionMethod::kTracking) p.tracking.WriteBins(p.spectrum.data());
  if (2 * m > m + 2) std::fill(p.spectrum.begin() + (m + 2), p.spectrum.end(), 0.0f);
  p.fft.Inverse(p.spectrum.data());
}

}  // namespace

// The frame's output samples sit `stride` floats apart in the spectrum,
// at `gain` times the reference path's scale.
// Adjacent samples (the fast path's) take the frame path's one-pass kernel,
// with the same bits.
void OverlapAdd(SpectralProcessor& p, int64_t stride, double gain) {
  const int64_t n = p.frameSize;
  const double scale = gain / static_cast<double>(p.padFactor * p.overlap);
  if (stride == 1) {
    OverlapAddOnPath(p.framePath, {p.window.data(), p.spectrum.data(), p.accumulator.data(), p.outputQueue.data(),
                                   n, p.hop, kOverlapAddScale, scale});
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const double windowed = static_cast<double>(p.window[i]) * static_cast<double>(p.spectrum[stride * i]);
      p.accumulator[i] =
          static_cast<float>(static_cast<double>(p.accumulator[i]) + (windowed * kOverlapAddScale) * scale);
    }
    std::copy(p.accumulator.begin(), p.accumulator.begin() + p.hop, p.outputQueue.begin());
    // Positions n ... 2n-1 are never written, so the tail fills with zeros.
    std::memmove(p.accumulator.data(), p.accumulator.data() + p.hop, static_cast<size_t>(n) * sizeof(float));
  }
  std::memmove(p.inputQueue.data(), p.inputQueue.data() + p.hop, static_cast<size_t>(p.retainedInput) * sizeof(float));
}

namespace {

// Settings requested since the last frame take effect here. The tracking
// stage starts afresh when it is switched on or its fundamental moves. It
// needs an unpadded transform; with padding the median method stays.
void TakeUpSettings(SpectralProcessor& p) {
  const SuppressionMethod next = p.padFactor == 1 ? p.requestedMethod : SuppressionMethod::kMedian;
  const bool restart = next == SuppressionMethod::kTracking &&
                       (p.method != next || p.fundamental != p.requestedFundamental);
  p.method = next;
  p.fundamental = p.requestedFundamental;
  if (restart) p.tracking.Start(p.fundamental);
}

void ProcessFrame(SpectralProcessor& p, float intensity, double intensityExponent) {
  p.inputFill = p.retainedInput;
  TakeUpSettings(p);
  const bool fast = p.UsesFastPath();
  if (fast) {
    AnalyseFrameFast(p);
  } else {
    WindowAndTransform(p);
    Analyse(p);
  }
  if (p.method == SuppressionMethod::kTracking) {
    p.tracking.ProcessFrame(p.spectrum.data(), p.magnitude.data(), p.transientMagnitude.data(), intensity);
  } else {
    Suppress(p, intensityExponent);
  }
  if (fast) {
    ResynthesiseFrameFast(p);
  } else {
    Resynthesise(p);
    OverlapAdd(p, 2, 1.0);
  }
}

}  // namespace

void SpectralProcessor::Process(int64_t frames, const float* input, float* output, float intensity) {
  if (frames <= 0) return;
  DenormalGuard flushDenormals;
  const double intensityExponent = static_cast<double>(intensity) * kIntensityExponentScale;
  // Stretches up to the next frame at a time: all of a stretch's input is
  // read before its output is written, so the arrays may be the same.
  for (int64_t j = 0; j < frames;) {
    const int64_t count = std::min(frames - j, frameSize - inputFill);
    float* queued = inputQueue.data() + inputFill;
    for (int64_t i = 0; i < count; ++i) {
      // A single NaN or infinity would poison a bin's running average and
      // phase for the life of the processor; it enters as silence instead.
      // Finite samples near the float limit would overflow the transform
      // sums into the same state, so they are clipped far above full scale.
      const float sample = input[j + i];
      const float clipped = std::min(std::max(sample, -kLargestInput), kLargestInput);
      queued[i] = std::fabs(sample) <= std::numeric_limits<float>::max() ? clipped : 0.0f;
    }
    std::copy_n(outputQueue.data() + (inputFill - retainedInput), count, output + j);
    inputFill += count;
    j += count;
    if (inputFill == frameSize) ProcessFrame(*this, intensity, intensityExponent);
  }
}

}  // namespace quelo
