#include "lv2/suppressor_instance.h"

#include <algorithm>
#include <cmath>

namespace quelo::lv2 {

namespace {
constexpr int64_t kBaseFrameSize = 4096;
constexpr int64_t kOverlap = 3;
constexpr int64_t kPadFactor = 1;

FrameGeometry GeometryFor(double sampleRate) {
  return ComputeFrameGeometry(kBaseFrameSize, kOverlap, static_cast<float>(sampleRate));
}
}  // namespace

bool IsServedRate(double sampleRate) { return IsSupportedSampleRate(sampleRate); }

float ClampIntensity(float intensity) {
  if (!(intensity >= 0.0f)) return 0.0f;
  return std::min(intensity, 1.0f);
}

std::unique_ptr<SuppressorInstance> SuppressorInstance::Create(int channels,
                                                               double sampleRate) noexcept {
  if (channels < 1 || channels > kMaxChannels || !IsServedRate(sampleRate)) return nullptr;
  try {
    return std::unique_ptr<SuppressorInstance>(new SuppressorInstance(channels, sampleRate));
  } catch (...) {  // std::bad_alloc; nothing may propagate into the host
    return nullptr;
  }
}

SuppressorInstance::SuppressorInstance(int channels, double sampleRate)
    : channels_(channels),
      latencyFrames_(GeometryFor(sampleRate).frameSize),
      processors_(static_cast<size_t>(channels)) {
  for (SpectralProcessor& processor : processors_) {
    processor.Init(kBaseFrameSize, kOverlap, kPadFactor, static_cast<float>(sampleRate));
  }
}

void SuppressorInstance::ConnectPort(uint32_t index, void* data) noexcept {
  const uint32_t channels = static_cast<uint32_t>(channels_);
  if (index < channels) {
    inputs_[index] = static_cast<const float*>(data);
  } else if (index < 2 * channels) {
    outputs_[index - channels] = static_cast<float*>(data);
  } else if (index == 2 * channels) {
    intensityPort_ = static_cast<const float*>(data);
  } else if (index == 2 * channels + 1) {
    latencyPort_ = static_cast<float*>(data);
  }
}

void SuppressorInstance::Activate() noexcept {
  for (SpectralProcessor& processor : processors_) processor.Reset();
}

void SuppressorInstance::Run(uint32_t frames) noexcept {
  const float intensity = ClampIntensity(intensityPort_ ? *intensityPort_ : kDefaultIntensity);
  if (latencyPort_) *latencyPort_ = static_cast<float>(latencyFrames_);
  for (uint32_t offset = 0; offset < frames; offset += kStageFrames) {
    ProcessChunk(offset, std::min(frames - offset, kStageFrames), intensity);
  }
}

void SuppressorInstance::ProcessChunk(uint32_t offset, uint32_t frames, float intensity) noexcept {
  for (int c = 0; c < channels_; ++c) std::copy_n(inputs_[c] + offset, frames, stage_[c].data());
  for (int c = 0; c < channels_; ++c) {
    processors_[c].Process(frames, stage_[c].data(), outputs_[c] + offset, intensity);
  }
}

}  // namespace quelo::lv2
