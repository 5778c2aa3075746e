#include "dsp/frame_geometry.h"

#include <cmath>

#include "dsp/effect_settings.h"
#include "fft/complex_fft.h"

namespace quelo {

namespace {
// The double nearest 1/44100.
constexpr double kInverseBaseRate = 2.2675736961451248e-05;

static_assert(kMinFrameSize * kZeroPadFactor == int64_t{1} << kComplexFftMinLog2Size &&
                  kMaxFrameSize * kZeroPadFactor == int64_t{1} << kComplexFftMaxLog2Size,
              "the frame limits are the transform's sizes");
}  // namespace

float RateRatio(double sampleRate) {
  float x = static_cast<float>(sampleRate * kInverseBaseRate);
  // Written as a negated test so that NaN also takes the inverted branch.
  const bool inverted = !(x >= 1.0f);
  if (inverted) x = 1.0f / x;
  const int64_t rounded = static_cast<int64_t>(static_cast<double>(x) + 0.5);
  const float octaves = std::log(static_cast<float>(rounded)) / std::log(2.0f) + 0.5f;
  const int64_t e = static_cast<int64_t>(octaves);
  const float p = static_cast<float>(static_cast<int64_t>(std::pow(2.0f, static_cast<float>(e))));
  return inverted ? 1.0f / p : p;
}

FrameGeometry ComputeFrameGeometry(int64_t baseFrameSize, int64_t overlap, float sampleRate) {
  FrameGeometry g{};
  g.rateRatio = RateRatio(static_cast<double>(sampleRate));
  g.frameSize = static_cast<int64_t>(static_cast<float>(baseFrameSize) * g.rateRatio);
  g.hop = g.frameSize / overlap;
  g.retainedInput = g.frameSize - g.hop;
  return g;
}

bool IsSupportedSampleRate(double sampleRate) {
  // Outside these bounds the geometry's float-to-integer steps would
  // overflow; every served rate lies well inside them.
  if (!(sampleRate >= 1.0 && sampleRate <= 1e9)) return false;
  const int64_t frameSize =
      ComputeFrameGeometry(kBaseFrameSize, kOverlapFactor, static_cast<float>(sampleRate)).frameSize;
  return frameSize >= kMinFrameSize && frameSize <= kMaxFrameSize;
}

}  // namespace quelo
