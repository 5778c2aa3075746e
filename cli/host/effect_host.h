// The effect as a host sees it: one component instance opened through the
// entry and driven only by Audio Unit requests (formats, render callback,
// initialise, render, properties, class-info state).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/host/audio_effect.h"
#include "dsp/suppression_method.h"
#include "platform/audio_unit_host.h"
#include "platform/core_foundation.h"

namespace quelo::cli {

// What every instance gets before use: a preset (the bytes of a preset
// file; one whose Intensity is not a number from 0 to 1 is refused), then
// the options.
struct EffectSettings {
  std::string presetBytes;  // empty: none
  std::string presetName;   // for messages
  std::optional<float> intensity;
  std::optional<SuppressionMethod> method;
  std::optional<float> fundamental;
};

class EffectHost : public AudioEffect {
 public:
  // Registers the component (once per process), opens an instance and
  // applies `settings`. Throws EffectError.
  explicit EffectHost(const EffectSettings& settings = {});
  ~EffectHost() override;
  EffectHost(const EffectHost&) = delete;
  EffectHost& operator=(const EffectHost&) = delete;

  void Prepare(double sampleRate, int channels) override;
  int MaxFramesPerSlice() const override { return maxFrames_; }
  // The unit's reported latency, in frames at the prepared rate.
  int64_t DelayFrames() const override { return reportedLatency_; }
  void Process(const float* const* input, float* const* output, int frames) override;
  void RestartWithWhatWasLearned() override;
  void SetFundamental(float hz) override;
  void SetGuide(const DroneGuide* guide) override;

  // The tail the unit reports, in frames (0 when it offers none). Output as
  // long as the input needs only the latency flushed, so nothing else uses it.
  int64_t TailFrames() const { return reportedTail_; }

  // The class-info dictionary (property 0), owned by the caller.
  CFDictionaryRef CopyState() const;
  void RestoreState(CFDictionaryRef state, const std::string& origin);
  void SetIntensity(float value);
  void SetMethod(SuppressionMethod method);
  // What the instance runs with (after a preset and the options).
  SuppressionMethod Method() const;
  float Fundamental() const;

 private:
  static OSStatus SupplyInput(void* host, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                              UInt32 bus, UInt32 frames, AudioBufferList* buffers);
  void ApplySettings(const EffectSettings& settings);
  void CheckPresetIntensity(const std::string& origin) const;
  void SetStreamFormats(double sampleRate, int channels);
  void ReadLatencyAndTail(double sampleRate);
  void Check(OSStatus status, const std::string& what) const;

  AudioUnit unit_ = nullptr;
  int channels_ = 0;
  int maxFrames_ = 0;
  int64_t reportedLatency_ = 0, reportedTail_ = 0;
  double sampleTime_ = 0;
  const float* const* pendingInput_ = nullptr;  // the slice being rendered
  std::vector<unsigned char> outputList_;       // AudioBufferList storage
};

}  // namespace quelo::cli
