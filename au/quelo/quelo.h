// Quelo, the effect unit: an N-to-N channel effect on the base services
// whose kernels remove the drone. It publishes the unit parameters of
// dsp/effect_settings.h as global parameters ("Intensity": parameter 0,
// 0 to 1, default 0.5, stored unclamped, run clamped) and its version, makes one QueloKernel per channel on initialise, and opens the
// maker's web page when constructed.
//
// Latency and tail report what the kernels really do: the output is the
// input delayed by one frame N (kBaseFrameSize at 44.1 and 48 kHz), so the
// latency is N / rate and the tail, the ring-out after it, N / rate (the
// last frame holding the final input sample ends up to N samples after the
// latency); hosts that compensate plug-in delay then line the cleaned track
// up with the others, and hosts that trust the tail cut nothing.
// Listeners of the latency (12) hear of every format change.
//
// The suppression method, the fundamental and the offline start are the
// unit's own properties
// (au/quelo/quelo_properties.h), held as atomics that the kernels read at
// every render call. The saved state (class-info, property 0) is the base
// services' dictionary, plus the key "method" (a 32-bit integer) while the
// method is not the median one and "fundamental" (a 32-bit float, Hz) while
// it is not 236.5 Hz; restoring a state sets both, a key that is absent or
// holds the wrong kind or an unusable value giving the unit's start value,
// and notifies the listeners of each property that changed. A restored
// fundamental may be any number in range (a preset file's 50.1 is a
// double); it is rounded to the nearest 32-bit float.
//
// Threads and real-time safety are those of AUEffectBase.
#pragma once

#include "au/base/au_effect_base.h"
#include "au/quelo/quelo_kernel.h"
#include "dsp/effect_settings.h"
#include "dsp/frame_geometry.h"

namespace quelo {

inline constexpr OSStatus kQueloVersion = 0x00010510;  // 1.5, release 0x10

class Quelo : public AUEffectBase {
 public:
  static constexpr AudioUnitParameterID kIntensity = static_cast<AudioUnitParameterID>(SettingId::kIntensity);

  explicit Quelo(ComponentInstance instance);

  OSStatus Version() override { return kQueloVersion; }
  OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                            AudioUnitParameterInfo& outInfo) override;
  OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                    CFArrayRef* outStrings) override;
  std::unique_ptr<AUKernelBase> NewKernel() override;
  // Refuses (-10868) a channel count and rate whose processors would
  // exceed kMaxEffectMemoryBytes, before any kernel is made.
  OSStatus Initialize() override;

  bool SupportsTail() override { return true; }
  Float64 GetLatency() override;
  Float64 GetTailTime() override;
  OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                              const AudioStreamBasicDescription& previous,
                              const AudioStreamBasicDescription& format) override;

  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32& outDataSize, Boolean& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData) override;
  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* data, UInt32 dataSize) override;
  // A set with no data: refused for our properties (they hold no value that
  // could be removed), as data too short for them is.
  OSStatus RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) override;
  // Runs a pending offline start (property 64002) before the slice.
  OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) override;
  OSStatus SaveState(CFPropertyListRef* outData) override;
  OSStatus RestoreState(CFPropertyListRef plist) override;

  // What the kernels run with; real-time safe.
  SuppressionMethod Method() const { return suppression.method.load(std::memory_order_relaxed); }
  float Fundamental() const { return suppression.fundamental.load(std::memory_order_relaxed); }

 private:
  void SetMethodAndFundamental(SuppressionMethod nextMethod, float nextFundamental);

  SuppressionSettings suppression;  // starts at the settings' UnitStart (dsp/effect_settings.h)
  std::atomic<bool> restartBeforeNextRender{false};

  struct DelayInForce {
    int64_t frameSize;  // N: the delay of the output
    Float64 sampleRate;
  };
  // The kernels' geometry when initialised, else that of the output rate.
  DelayInForce Delay();
};

}  // namespace quelo
