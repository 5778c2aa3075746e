// Quelo, the effect unit: an N-to-N channel effect on the base services
// whose kernels remove the drone. It publishes the unit parameters of
// dsp/effect_settings.h as global parameters ("Intensity": parameter 0,
// 0 to 1, default 0.5, stored unclamped) and its version, makes one QueloKernel per channel on initialise, and opens the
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
// Threads and real-time safety are those of AUEffectBase.
#pragma once

#include "au/base/au_effect_base.h"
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

 private:
  struct DelayInForce {
    int64_t frameSize;  // N: the delay of the output
    Float64 sampleRate;
  };
  // The kernels' geometry when initialised, else that of the output rate.
  DelayInForce Delay();
};

}  // namespace quelo
