/*
 * Implements an LV2 plug-in instance that sends each channel through its own spectral processor
 * and, in parallel, through a delay of one frame, then mixes the two. Creation sizes the instance
 * first and allocates only if the size passes; after that the host binds port pointers, which each
 * run dereferences afresh. A run reads the controls, hands them to the processors and the mixer,
 * streams the audio in chunks through fixed staging arrays, and ends by publishing the meters.
 * Energy gathered per chunk and the flag that suppresses the first fade are the state passed
 * between these steps.
 */
#include "lv2/suppressor_instance.h"

#include <algorithm>
#include <cmath>

#include "dsp/processor_memory.h"

namespace quelo::lv2 {

namespace {
constexpr const SettingInfo& kIntensitySetting = Setting(SettingId::kIntensity);
constexpr const SettingInfo& kMethodSetting = Setting(SettingId::kMethod);
constexpr const SettingInfo& kFundamentalSetting = Setting(SettingId::kFundamental);

// The cast truncates, so callers must pass a finite value that is already a whole number in range.
constexpr SuppressionMethod MethodAt(float index) { return static_cast<SuppressionMethod>(static_cast<int32_t>(index)); }

FrameGeometry GeometryFor(double sampleRate) {
  return ComputeFrameGeometry(kBaseFrameSize, kOverlapFactor, static_cast<float>(sampleRate));
}
}  // namespace

float ClampIntensity(float intensity) {
  // The negated comparison is also true for NaN, which std::min below would not reliably turn into
  // a bound.
  if (!(intensity >= kIntensitySetting.minimum)) return kIntensitySetting.minimum;
  return std::min(intensity, kIntensitySetting.maximum);
}

// Bypass takes precedence: enabled 0 with listen 1 gives kDry. NaN fails both tests, so it reads
// as off for either toggle.
OutputMode OutputModeFor(float enabled, float listenRemoved) {
  if (!(enabled > 0.0f)) return OutputMode::kDry;
  return listenRemoved > 0.0f ? OutputMode::kRemoved : OutputMode::kProcessed;
}

SuppressionMethod MethodFor(float value) {
  // NaN must leave here, because std::clamp would return it unchanged and converting it to an
  // integer is undefined.
  if (std::isnan(value)) return MethodAt(kMethodSetting.defaultValue);
  const float clamped = std::clamp(value, kMethodSetting.minimum, kMethodSetting.maximum);
  return MethodAt(std::nearbyint(clamped));
}

float FundamentalFor(float value) {
  return value > 0.0f ? value : kFundamentalSetting.defaultValue;  // NaN fails the test too
}

std::unique_ptr<SuppressorInstance> SuppressorInstance::Create(int channels,
                                                               double sampleRate) noexcept {
  const int64_t bytes = MemoryBytes(channels, sampleRate);
  // Zero is the refusal value of MemoryBytes, so an unusable channel count or rate ends here,
  // before anything is constructed.
  if (bytes == 0 || bytes > kMaxEffectMemoryBytes) return nullptr;
  try {
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<SuppressorInstance>(new SuppressorInstance(channels, sampleRate));
  } catch (...) {  // std::bad_alloc; nothing may propagate into the host
    return nullptr;
  }
}

int64_t SuppressorInstance::MemoryBytes(int channels, double sampleRate) {
  // This test comes first so that the geometry and size calculations below only see a supported
  // rate.
  if (channels < 1 || channels > kMaxChannels || !IsSupportedSampleRate(sampleRate)) return 0;
  const int64_t perChannel = int64_t{sizeof(SpectralProcessor)} + int64_t{sizeof(DelayLine)} +
                             DelayLine::MemoryBytes(GeometryFor(sampleRate).frameSize);
  return EffectMemoryBytes(channels, sampleRate) + channels * perChannel + int64_t{sizeof(SuppressorInstance)};
}

SuppressorInstance::SuppressorInstance(int channels, double sampleRate)
    : channels_(channels),
      latencyFrames_(GeometryFor(sampleRate).frameSize),
      processors_(static_cast<size_t>(channels)),
      mix_(sampleRate),
      meters_(GeometryFor(sampleRate).hop) {
  // Built in place: copies of one delay would allocate a spare ring.
  dryDelays_.reserve(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) dryDelays_.emplace_back(latencyFrames_);
  for (SpectralProcessor& processor : processors_) {
    processor.InitForRate(static_cast<float>(sampleRate));
  }
}

void SuppressorInstance::ConnectPort(uint32_t index, void* data) noexcept {
  const uint32_t channels = static_cast<uint32_t>(channels_);
  if (index < channels) {
    inputs_[index] = static_cast<const float*>(data);
    return;
  }
  if (index < 2 * channels) {
    outputs_[index - channels] = static_cast<float*>(data);
    return;
  }
  // Control ports are numbered after the audio ports: index 4 is kIntensity in stereo (4 - 4 = 0)
  // but kEnabled in mono (4 - 2 = 2). An index past the last port matches no case and is ignored.
  switch (static_cast<ControlPort>(index - 2 * channels)) {
    case ControlPort::kIntensity: intensityPort_ = static_cast<const float*>(data); break;
    case ControlPort::kLatency: latencyPort_ = static_cast<float*>(data); break;
    case ControlPort::kEnabled: enabledPort_ = static_cast<const float*>(data); break;
    case ControlPort::kListenRemoved: listenRemovedPort_ = static_cast<const float*>(data); break;
    case ControlPort::kMethod: methodPort_ = static_cast<const float*>(data); break;
    case ControlPort::kFundamental: fundamentalPort_ = static_cast<const float*>(data); break;
    case ControlPort::kRemovedLevel: removedLevelPort_ = static_cast<float*>(data); break;
    case ControlPort::kHeldFundamental: heldFundamentalPort_ = static_cast<float*>(data); break;
    case ControlPort::kAdmittedHarmonics: admittedHarmonicsPort_ = static_cast<float*>(data); break;
    case ControlPort::kDroneHeld: droneHeldPort_ = static_cast<float*>(data); break;
    case ControlPort::kCount: break;
  }
}

void SuppressorInstance::Activate() noexcept {
  for (SpectralProcessor& processor : processors_) processor.Reset();
  for (DelayLine& delay : dryDelays_) delay.Reset();
  meters_.Reset();
  // With the delays and processors back at silence there is no earlier output to fade from, so the
  // next Run jumps to its mode.
  settleMode_ = true;
}

void SuppressorInstance::Run(uint32_t frames) noexcept {
  const float intensity = ClampIntensity(Read(intensityPort_, kIntensitySetting.defaultValue));
  const OutputMode mode = OutputModeFor(Read(enabledPort_, 1.0f), Read(listenRemovedPort_, 0.0f));
  const SuppressionMethod method = MethodFor(Read(methodPort_, kMethodSetting.defaultValue));
  const float fundamental = FundamentalFor(Read(fundamentalPort_, kFundamentalSetting.defaultValue));
  for (SpectralProcessor& processor : processors_) {
    processor.SetMethod(method);
    processor.SetFundamental(fundamental);
  }
  if (settleMode_) {
    mix_.JumpTo(mode);
    settleMode_ = false;
  } else {
    mix_.FadeTo(mode);
  }
  if (latencyPort_) *latencyPort_ = static_cast<float>(latencyFrames_);
  removedEnergy_.fill(0.0);
  // 600 frames go through as 256, 256 and 88. With 0 frames the loop is skipped, yet the latency
  // and meters are still written.
  for (uint32_t offset = 0; offset < frames; offset += kStageFrames) {
    ProcessChunk(offset, std::min(frames - offset, kStageFrames), intensity);
  }
  const size_t channels = static_cast<size_t>(channels_);
  // Must follow the loop, since it takes the energy summed over the whole block. The span leaves
  // out the unused second slot of a mono instance.
  meters_.EndBlock(frames, std::span<const double>(removedEnergy_.data(), channels), processors_);
  WriteMeters();
}

void SuppressorInstance::WriteMeters() const noexcept {
  const MeterReading& reading = meters_.Reading();
  if (removedLevelPort_) *removedLevelPort_ = reading.removedDb;
  if (heldFundamentalPort_) *heldFundamentalPort_ = reading.fundamental;
  if (admittedHarmonicsPort_) *admittedHarmonicsPort_ = reading.harmonics;
  if (droneHeldPort_) *droneHeldPort_ = reading.droneHeld;
}

// `frames` must not exceed kStageFrames, the size of the staging arrays.
void SuppressorInstance::ProcessChunk(uint32_t offset, uint32_t frames, float intensity) noexcept {
  std::array<const float*, kMaxChannels> dry{};
  std::array<float*, kMaxChannels> out{};
  // Every channel's input is staged before the second loop writes any output. In a single loop,
  // output 0 sharing a buffer with input 1 would destroy that input before it was copied.
  for (int c = 0; c < channels_; ++c) {
    std::copy_n(inputs_[c] + offset, frames, stage_[c].data());
    dryDelays_[c].Process(frames, stage_[c].data(), dry_[c].data());
    dry[c] = dry_[c].data();
    out[c] = outputs_[c] + offset;
  }
  for (int c = 0; c < channels_; ++c) {
    processors_[c].Process(frames, stage_[c].data(), out[c], intensity);
    // Measured before the mix below, which overwrites `out`; this way the meter shows what was
    // removed even when bypassed.
    removedEnergy_[c] += ActivityMeters::RemovedEnergy(frames, dry[c], out[c]);
  }
  // One call covers all channels, so that they share the same gain ramp and it advances once per
  // chunk.
  if (!mix_.PassesProcessed()) mix_.Apply(frames, channels_, dry.data(), out.data());
}

}  // namespace quelo::lv2
