#include "au/quelo/quelo.h"

#include "au/quelo/maker_page.h"
#include "au/quelo/quelo_kernel.h"
#include "dsp/processor_memory.h"
#include "platform/cf/cf_string.h"

namespace quelo {
namespace {

constexpr AudioUnitParameterUnit ParameterUnit(SettingUnit unit) {
  switch (unit) {
    case SettingUnit::kLinearGain: return kAudioUnitParameterUnit_LinearGain;
    case SettingUnit::kHertz: return kAudioUnitParameterUnit_Hertz;
    case SettingUnit::kIndexed: return kAudioUnitParameterUnit_Indexed;
  }
  return kAudioUnitParameterUnit_Generic;
}

// GetParameterValueStrings names no values yet.
constexpr bool NoUnitParameterIsIndexed() {
  for (uint32_t id = 0; id < UnitParameterCount(); ++id)
    if (kSettings[id].unit == SettingUnit::kIndexed) return false;
  return true;
}
static_assert(NoUnitParameterIsIndexed(), "an indexed unit parameter needs its value strings");

}  // namespace

Quelo::Quelo(ComponentInstance instance) : AUEffectBase(instance, true) {
  CreateElements();
  Globals()->UseIndexedParameters(UnitParameterCount());
  for (AudioUnitParameterID id = 0; id < UnitParameterCount(); ++id)
    Globals()->SetParameter(id, kSettings[id].defaultValue);
  OpenMakerPage(MakerPageAddress());
}

OSStatus Quelo::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                 AudioUnitParameterInfo& outInfo) {
  if (scope != kAudioUnitScope_Global || id >= UnitParameterCount()) return kAudioUnitErr_InvalidParameter;
  const SettingInfo& setting = kSettings[id];
  // The name is a constant string: the caller does not release it, so the
  // release flag stays clear. No unit name or clump is announced.
  outInfo.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                  kAudioUnitParameterFlag_HasCFNameString;
  outInfo.cfNameString = CFStringMakeConstantString(setting.name);
  CFStringGetCString(outInfo.cfNameString, outInfo.name, sizeof outInfo.name,
                     kCFStringEncodingUTF8);
  outInfo.unit = ParameterUnit(setting.unit);
  outInfo.minValue = setting.minimum;
  outInfo.maxValue = setting.maximum;
  outInfo.defaultValue = setting.defaultValue;
  return noErr;
}

OSStatus Quelo::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

std::unique_ptr<AUKernelBase> Quelo::NewKernel() { return std::make_unique<QueloKernel>(*this); }

OSStatus Quelo::Initialize() {
  if (!FitsEffectMemory(GetOutput(0)->NumberChannels(), GetSampleRate())) {
    return kAudioUnitErr_FormatNotSupported;
  }
  return AUEffectBase::Initialize();
}

Quelo::DelayInForce Quelo::Delay() {
  if (IsInitialized() && KernelCount() > 0) {
    const SpectralProcessor& processor = static_cast<QueloKernel*>(Kernel(0))->Processor();
    return {processor.frameSize, processor.sampleRate};
  }
  const Float64 rate = GetSampleRate();
  const FrameGeometry geometry = ComputeFrameGeometry(
      kBaseFrameSize, kOverlapFactor, static_cast<float>(rate));
  return {geometry.frameSize, rate};
}

Float64 Quelo::GetLatency() {
  const DelayInForce delay = Delay();
  return static_cast<Float64>(delay.frameSize) / delay.sampleRate;
}

Float64 Quelo::GetTailTime() {
  const DelayInForce delay = Delay();
  // The last frame that holds the final input sample comes out up to N
  // samples after the latency.
  return static_cast<Float64>(delay.frameSize) / delay.sampleRate;
}

OSStatus Quelo::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                   const AudioStreamBasicDescription& previous,
                                   const AudioStreamBasicDescription& format) {
  // Refused here rather than at initialise: no processor can be built for
  // such a rate, and the latency answers derive from it at once.
  if (!IsSupportedSampleRate(format.mSampleRate)) return kAudioUnitErr_FormatNotSupported;
  const OSStatus status = AUEffectBase::ChangeStreamFormat(scope, element, previous, format);
  if (status == noErr) PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
  return status;
}

}  // namespace quelo
