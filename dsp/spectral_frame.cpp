#include "dsp/spectral_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/detail/frame_kernels.h"
#include "dsp/effect_settings.h"
#include "dsp/frame_geometry.h"
#include "dsp/harmonic_suppression.h"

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
// at 2 they do not). The overlap-add divides by O; dividing by the mean
// here (8/3, the same double as written out) brings everything the effect
// leaves alone out at unity whatever the overlap.
constexpr double kSquaredHannMean = 3.0 / 8.0;
constexpr double kOverlapAddScale = 1.0 / kSquaredHannMean;
static_assert(kOverlapAddScale == 8.0 / 3.0);
static_assert(kOverlapFactor >= 3, "squared Hann windows sum flat only at an overlap of 3 or more");

template <typename T>
void ZeroFill(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
}

}  // namespace

void SpectralFrame::Init(int64_t baseFrameSize, int64_t overlapFactor, int64_t zeroPadFactor, float rate) {
  const FrameGeometry g = ComputeFrameGeometry(baseFrameSize, overlapFactor, rate);
  sampleRate_ = static_cast<double>(rate);
  rateRatio_ = g.rateRatio;
  padFactor_ = zeroPadFactor;
  overlap_ = overlapFactor;
  frameSize_ = g.frameSize;
  hop_ = g.hop;

  const int64_t n = frameSize_;
  const int64_t m = TransformSize();
  spectrum_.assign(2 * m, 0.0f);
  binPhase_.assign(m, 0.0f);
  accumulator_.assign(2 * n, 0.0f);
  magnitude_.assign(m, 0.0f);
  averageMagnitude_.assign(m, 0.0f);
  transientMagnitude_.assign(m, 0.0f);
  trueFrequency_.assign(ReplacedBinCount(SuppressedBins()), 0.0f);

  const double u = 1.0 / static_cast<double>(padFactor_ * n);
  binSpacing_ = u * sampleRate_;
  phaseAdvance_ = (static_cast<double>(hop_) * kTwoPi) * u;

  // Planned here rather than on the first frame, so that no frame
  // allocates. Below 16 points the real plan is empty and frames take the
  // reference path.
  fft_ = ComplexFft(static_cast<int32_t>(m));
  realFft_ = RealFft(static_cast<int32_t>(m));

  window_.assign(n, 0.0f);
  const double inverseN = 1.0 / static_cast<double>(n);
  for (int64_t i = 0; i < n; ++i) {
    window_[i] = static_cast<float>(std::cos((static_cast<double>(i) * kTwoPi) * inverseN) * -0.5 + 0.5);
  }
}

void SpectralFrame::Reset() {
  ZeroFill(spectrum_);
  ZeroFill(binPhase_);
  ZeroFill(accumulator_);
  ZeroFill(trueFrequency_);
  ZeroFill(magnitude_);
  ZeroFill(averageMagnitude_);
  ZeroFill(transientMagnitude_);
}

void SpectralFrame::RewindKeepingAverages() {
  ZeroFill(spectrum_);
  ZeroFill(binPhase_);
  ZeroFill(accumulator_);
}

void SpectralFrame::Analyse(const float* input) {
  fastFrame_ = UsesFastPath();
  if (fastFrame_) {
    AnalyseFast(input);
  } else {
    AnalyseReference(input);
  }
}

void SpectralFrame::ResynthesiseBins() {
  if (fastFrame_) {
    ResynthesiseBinsOnPath(path_, BinsOnPath());
  } else {
    ResynthesiseReference();
  }
}

// The reference's complex inverse clears bin M/2 with the upper half, and
// its real output is half the one-sided sum; the real inverse of a half
// spectrum Z gives x = (1/M) (Z0 + Z(M/2) (-1)^t + 2 sum Re Z(k) e^(2 pi i
// k t / M)): twice that sum except at bin 0, which it counts once. So on
// the fast path bin 0 keeps its full amplitude (the reference halves it),
// bin M/2 is cleared, and the frame is overlap-added at half the
// reference's scale.
void SpectralFrame::OverlapAdd(float* output) {
  const int64_t m = TransformSize();
  if (fastFrame_) {
    spectrum_[m] = 0.0f;
    realFft_.Inverse(spectrum_.data());
    OverlapAddStrided(output, 1, 0.5);
  } else {
    if (2 * m > m + 2) std::fill(spectrum_.begin() + (m + 2), spectrum_.end(), 0.0f);
    fft_.Inverse(spectrum_.data());
    OverlapAddStrided(output, 2, 1.0);
  }
}

FrameBins SpectralFrame::BinsOnPath() {
  return {spectrum_.data(),
          binPhase_.data(),
          averageMagnitude_.data(),
          transientMagnitude_.data(),
          magnitude_.data(),
          trueFrequency_.data(),
          TransformSize() / 2 + 1,
          static_cast<int64_t>(trueFrequency_.size()),
          phaseAdvance_,
          static_cast<double>(overlap_),
          binSpacing_};
}

// Phase-vocoder analysis: the split of each bin's magnitude into a steady
// part (at most twice the running average) and the transient excess above
// it, and the true frequency of the bins the suppression may replace.
void SpectralFrame::AnalyseReference(const float* input) {
  std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
  for (int64_t i = 0; i < frameSize_; ++i) spectrum_[2 * i] = input[i] * window_[i];
  fft_.Forward(spectrum_.data());

  const int64_t highestBin = padFactor_ * (frameSize_ / 2);
  const auto frequencies = static_cast<int64_t>(trueFrequency_.size());
  const double overlap = static_cast<double>(overlap_);
  for (int64_t k = 0; k <= highestBin; ++k) {
    const double re = spectrum_[2 * k];
    const double im = spectrum_[2 * k + 1];
    const double amp = 2.0 * std::sqrt(re * re + im * im);
    const double phi = std::atan2(im, re);
    if (k < frequencies) {
      const double d = (phi - static_cast<double>(binPhase_[k])) - static_cast<double>(k) * phaseAdvance_;
      // Round the deviation to the even multiple of pi farther from zero.
      int64_t q = static_cast<int64_t>(d * kInversePi);
      if (q % 2 != 0) q += (q > 0) ? 1 : -1;
      const double deviation = d + static_cast<double>(q) * -kPi;
      trueFrequency_[k] =
          static_cast<float>(((deviation * overlap) * kInverseTwoPi + static_cast<double>(k)) * binSpacing_);
    }
    binPhase_[k] = static_cast<float>(phi);

    const float mag = static_cast<float>(amp);
    averageMagnitude_[k] =
        static_cast<float>((mag + static_cast<double>(averageMagnitude_[k]) * 20.0) * kAverageWeight);
    const float transient = averageMagnitude_[k] * -2.0f + mag;
    transientMagnitude_[k] = transient < 0.0f ? 0.0f : transient;
    const float steady = mag - transientMagnitude_[k];
    magnitude_[k] = steady < 0.0f ? 0.0f : steady;
  }
}

// The fast path's analysis: the real transform of the windowed frame, then
// the frame kernels on its half spectrum. The real transform is as close to
// the exact spectrum as the complex one (1.22e-7 and 1.16e-7 relative RMS
// at 512 points) but rounds otherwise, and the tracking method writes the
// drone's bins back as the analysed spectrum less its model, so that
// rounding reaches the output at about 1e-7 of the input's scale, evenly
// from the first frame (nothing builds up). Where the method removes most
// of the input the output is much smaller than the input, and the same
// error is a larger part of it (1.3e-6 where 99.5 % of the energy goes);
// hence the fast path's tolerance is stated against the larger of the
// input's and the output's scale (spectral_frame.h).
void SpectralFrame::AnalyseFast(const float* input) {
  const int64_t m = TransformSize();
  float* data = spectrum_.data();
  for (int64_t i = 0; i < frameSize_; ++i) data[i] = input[i] * window_[i];
  std::fill(data + frameSize_, data + m + 2, 0.0f);
  realFft_.Forward(data);
  AnalyseBinsOnPath(path_, BinsOnPath());
}

void SpectralFrame::ResynthesiseReference() {
  const int64_t highestBin = padFactor_ * (frameSize_ / 2);
  for (int64_t k = 0; k <= highestBin; ++k) {
    float a = magnitude_[k] + transientMagnitude_[k];
    if (k == 0) a *= 0.5f;
    const float phi = binPhase_[k];
    spectrum_[2 * k] = static_cast<float>(static_cast<double>(a) * static_cast<double>(std::cos(phi)));
    spectrum_[2 * k + 1] = static_cast<float>(static_cast<double>(a) * static_cast<double>(std::sin(phi)));
  }
}

// The frame's output samples sit `stride` floats apart in the spectrum, at
// `gain` times the reference path's scale. Adjacent samples (the fast
// path's) take the frame path's one-pass kernel, with the same bits.
void SpectralFrame::OverlapAddStrided(float* output, int64_t stride, double gain) {
  const int64_t n = frameSize_;
  const double scale = gain / static_cast<double>(padFactor_ * overlap_);
  if (stride == 1) {
    OverlapAddOnPath(path_, {window_.data(), spectrum_.data(), accumulator_.data(), output, n, hop_,
                             kOverlapAddScale, scale});
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const double windowed = static_cast<double>(window_[i]) * static_cast<double>(spectrum_[stride * i]);
    accumulator_[i] =
        static_cast<float>(static_cast<double>(accumulator_[i]) + (windowed * kOverlapAddScale) * scale);
  }
  std::copy(accumulator_.begin(), accumulator_.begin() + hop_, output);
  // Positions n ... 2n-1 are never written, so the tail fills with zeros.
  std::memmove(accumulator_.data(), accumulator_.data() + hop_, static_cast<size_t>(n) * sizeof(float));
}

}  // namespace quelo
