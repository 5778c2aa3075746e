// The property answers of the base services. Each get runs the size query's
// checks first, so a get reached without a size query is as safe as one
// through the component entry. Ids the base services do not answer go to
// the unit's GetPropertyInfo, GetProperty and SetProperty.
#include <cstring>

#include "au/base/au_base.h"
#include "au/base/au_dispatch.h"
#include "au/base/au_status.h"
#include "platform/audio_unit_selectors.h"

namespace quelo {

namespace {

bool IsIOScope(AudioUnitScope scope) {
  return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

template <typename T>
void Store(void* outData, const T& value) {
  std::memcpy(outData, &value, sizeof(T));
}

template <typename T>
T Load(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

}  // namespace

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32& outDataSize,
                                         Boolean& outWritable) {
  // Properties that live on one scope, or on one of the i/o scopes, check
  // it first; those that name an element check that it exists.
  bool validateElement = true;
  outWritable = false;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(CFPropertyListRef);
      outWritable = true;
      break;
    case kAudioUnitProperty_MakeConnection:
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(AudioUnitConnection);
      outWritable = true;
      break;
    case kAudioUnitProperty_SetRenderCallback:
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(AURenderCallbackStruct);
      outWritable = true;
      break;
    case kAudioUnitProperty_SampleRate:
      if (!IsIOScope(scope)) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(Float64);
      outWritable = true;
      break;
    case kAudioUnitProperty_StreamFormat:
      if (!IsIOScope(scope)) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(AudioStreamBasicDescription);
      outWritable = StreamFormatWritable(scope, element);
      break;
    case kAudioUnitProperty_ParameterList: {
      const AUElement* first = GetScope(scope).GetElement(0);
      outDataSize = first ? first->GetNumberOfParameters() * sizeof(AudioUnitParameterID) : 0;
      validateElement = false;
      break;
    }
    case kAudioUnitProperty_ParameterInfo:
      GetScope(scope);
      outDataSize = sizeof(AudioUnitParameterInfo);
      validateElement = false;
      break;
    case kAudioUnitProperty_ParameterValueStrings: {
      const OSStatus status = GetParameterValueStrings(scope, element, nullptr);
      if (status != noErr) return status;
      outDataSize = sizeof(CFArrayRef);
      validateElement = false;
      break;
    }
    case kAudioUnitProperty_FastDispatch:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(void*);
      validateElement = false;
      break;
    case kAudioUnitProperty_ElementCount:
      GetScope(scope);
      outDataSize = sizeof(UInt32);
      validateElement = false;
      break;
    case kAudioUnitProperty_Latency:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(Float64);
      break;
    case kAudioUnitProperty_TailTime:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
      outDataSize = sizeof(Float64);
      break;
    case kAudioUnitProperty_SupportedNumChannels: {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      const UInt32 count = SupportedNumChannels(nullptr);
      if (count == 0) return kAudioUnitErr_InvalidProperty;
      outDataSize = count * sizeof(AUChannelInfo);
      break;
    }
    case kAudioUnitProperty_GetUIComponentList: {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      const UInt32 count = GetNumCustomUIComponents();
      if (count == 0) return kAudioUnitErr_InvalidProperty;
      outDataSize = count * sizeof(ComponentDescription);
      break;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(UInt32);
      outWritable = true;
      break;
    case kAudioUnitProperty_LastRenderError:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(OSStatus);
      break;
    case kAudioUnitProperty_FactoryPresets: {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      const OSStatus status = GetPresets(nullptr);
      if (status != noErr) return status;
      outDataSize = sizeof(CFArrayRef);
      break;
    }
    case kAudioUnitProperty_ElementName:
      GetScope(scope);
      outDataSize = sizeof(CFStringRef);
      outWritable = true;
      break;
    case kAudioUnitProperty_PresentPreset:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(AUPreset);
      outWritable = true;
      break;
    default:
      return GetPropertyInfo(id, scope, element, outDataSize, outWritable);
  }
  if (validateElement && !GetElement(scope, element)) return kAudioUnitErr_InvalidElement;
  return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* outData) {
  UInt32 size = 0;
  Boolean writable = false;
  const OSStatus info = DispatchGetPropertyInfo(id, scope, element, size, writable);
  if (info != noErr) return info;

  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      Store<CFPropertyListRef>(outData, nullptr);
      return SaveState(static_cast<CFPropertyListRef*>(outData));
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
      return kAudioUnitErr_InvalidProperty;  // settable only
    case kAudioUnitProperty_SampleRate:
      Store(outData, static_cast<AUIOElement*>(GetElement(scope, element))
                         ->GetStreamFormat()
                         .mSampleRate);
      return noErr;
    case kAudioUnitProperty_StreamFormat:
      Store(outData, static_cast<AUIOElement*>(GetElement(scope, element))->GetStreamFormat());
      return noErr;
    case kAudioUnitProperty_ParameterList:
      if (const AUElement* first = GetScope(scope).GetElement(0)) {
        first->ForEachParameter([&outData](AudioUnitParameterID parameter, Float32) {
          Store(outData, parameter);
          outData = static_cast<char*>(outData) + sizeof(parameter);
        });
      }
      return noErr;
    case kAudioUnitProperty_ParameterInfo: {
      AudioUnitParameterInfo description{};
      const OSStatus status = GetParameterInfo(scope, element, description);
      if (status == noErr) Store(outData, description);
      return status;
    }
    case kAudioUnitProperty_ParameterValueStrings:
      return GetParameterValueStrings(scope, element, static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_FastDispatch:
      return GetFastDispatch(element, outData);
    case kAudioUnitProperty_ElementCount:
      Store(outData, GetScope(scope).GetNumberOfElements());
      return noErr;
    case kAudioUnitProperty_Latency:
      Store(outData, GetLatency());
      return noErr;
    case kAudioUnitProperty_TailTime:
      Store(outData, GetTailTime());
      return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
      const AUChannelInfo* configurations = nullptr;
      const UInt32 count = SupportedNumChannels(&configurations);
      std::memcpy(outData, configurations, count * sizeof(AUChannelInfo));
      return noErr;
    }
    case kAudioUnitProperty_GetUIComponentList:
      GetUIComponentDescs(static_cast<ComponentDescription*>(outData));
      return noErr;
    case kAudioUnitProperty_MaximumFramesPerSlice:
      Store(outData, maxFramesPerSlice);
      return noErr;
    case kAudioUnitProperty_LastRenderError:
      // Reading the error clears it, so the next failure is reported again.
      Store(outData, lastRenderError.exchange(noErr));
      return noErr;
    case kAudioUnitProperty_FactoryPresets:
      return GetPresets(static_cast<CFArrayRef*>(outData));
    case kAudioUnitProperty_ElementName: {
      CFStringRef name = GetElement(scope, element)->GetName();
      if (!name) return kAudioUnitErr_InvalidPropertyValue;
      Store(outData, static_cast<CFStringRef>(CFRetain(name)));
      return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
      AUPreset preset = presentPreset;
      if (preset.presetName) CFRetain(preset.presetName);
      Store(outData, preset);
      return noErr;
    }
    default:
      return GetProperty(id, scope, element, outData);
  }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* data,
                                     UInt32 dataSize) {
  OSStatus status;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      // No notification: restoring notifies what it changes.
      if (dataSize != sizeof(CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      return RestoreState(Load<CFPropertyListRef>(data));
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
      status = SetConnectionProperty(scope, element, data, dataSize,
                                     id == kAudioUnitProperty_SetRenderCallback);
      break;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat: {
      if (!IsIOScope(scope)) return kAudioUnitErr_InvalidScope;
      auto* io = static_cast<AUIOElement*>(GetElement(scope, element));
      if (!io) return kAudioUnitErr_InvalidElement;
      AudioStreamBasicDescription format = io->GetStreamFormat();
      if (id == kAudioUnitProperty_SampleRate) {
        if (dataSize != sizeof(Float64)) return kAudioUnitErr_InvalidPropertyValue;
        format.mSampleRate = Load<Float64>(data);
      } else {
        if (dataSize != sizeof(AudioStreamBasicDescription)) {
          return kAudioUnitErr_InvalidPropertyValue;
        }
        format = Load<AudioStreamBasicDescription>(data);
      }
      status = SetStreamFormatProperty(scope, element, format);
      break;
    }
    case kAudioUnitProperty_ElementCount:
      GetScope(scope);
      return kAudioUnitErr_PropertyNotWritable;
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      if (dataSize != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
      if (initialized) return kAudioUnitErr_PropertyNotWritable;
      const UInt32 frames = Load<UInt32>(data);
      if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
      maxFramesPerSlice = frames;
      status = noErr;
      break;
    }
    case kAudioUnitProperty_ElementName:
      status = SetElementNameProperty(scope, element, data, dataSize);
      break;
    case kAudioUnitProperty_PresentPreset:
      status = SetPresentPresetProperty(data, dataSize, scope);
      break;
    default:
      status = SetProperty(id, scope, element, data, dataSize);
      break;
  }
  if (status == noErr) PropertyChanged(id, scope, element);
  return status;
}

OSStatus AUBase::DispatchRemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element) {
  if (id != kAudioUnitProperty_ElementName) return RemovePropertyValue(id, scope, element);
  AUElement* target = GetScope(scope).GetElement(element);
  if (!target) return kAudioUnitErr_InvalidElement;
  target->SetName(nullptr);
  PropertyChanged(id, scope, element);
  return noErr;
}

void AUBase::ReleaseUndeliveredReferences(AudioUnitPropertyID id, void* data, UInt32 dataSize,
                                          UInt32 deliveredSize) {
  if (deliveredSize >= dataSize) return;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ElementName:
      if (CFTypeRef reference = Load<CFTypeRef>(data)) CFRelease(reference);
      break;
    case kAudioUnitProperty_PresentPreset:
      if (CFStringRef name = Load<AUPreset>(data).presetName) CFRelease(name);
      break;
    default:
      break;
  }
}

OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope scope, AudioUnitElement element,
                                         const AudioStreamBasicDescription& format) {
  if (!StreamFormatWritable(scope, element)) return kAudioUnitErr_PropertyNotWritable;
  if (!IsValidStreamFormat(format)) return kAudioUnitErr_FormatNotSupported;
  auto* io = static_cast<AUIOElement*>(GetElement(scope, element));
  const AudioStreamBasicDescription previous = io->GetStreamFormat();
  return ChangeStreamFormat(scope, element, previous, format);
}

bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !initialized; }

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format) {
  static_cast<AUIOElement*>(SafeGetElement(scope, element))->SetStreamFormat(format);
  return noErr;
}

OSStatus AUBase::SetConnectionProperty(AudioUnitScope scope, AudioUnitElement element,
                                       const void* data, UInt32 dataSize, bool isCallback) {
  if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
  auto* input = static_cast<AUInputElement*>(GetElement(scope, element));
  if (!input) return kAudioUnitErr_InvalidElement;
  if (isCallback) {
    if (dataSize != sizeof(AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
    input->SetRenderCallback(Load<AURenderCallbackStruct>(data));
  } else {
    if (dataSize != sizeof(AudioUnitConnection)) return kAudioUnitErr_InvalidPropertyValue;
    input->SetConnection(Load<AudioUnitConnection>(data));
  }
  return noErr;
}

OSStatus AUBase::SetElementNameProperty(AudioUnitScope scope, AudioUnitElement element,
                                        const void* data, UInt32 dataSize) {
  AUElement* target = GetScope(scope).GetElement(element);
  if (!target) return kAudioUnitErr_InvalidElement;
  if (dataSize != sizeof(CFStringRef)) return kAudioUnitErr_InvalidPropertyValue;
  target->SetName(Load<CFStringRef>(data));
  return noErr;
}

OSStatus AUBase::SetPresentPresetProperty(const void* data, UInt32 dataSize,
                                          AudioUnitScope scope) {
  if (dataSize != sizeof(AUPreset)) return kAudioUnitErr_InvalidPropertyValue;
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  const AUPreset preset = Load<AUPreset>(data);
  if (preset.presetNumber >= 0) return NewFactoryPresetSet(preset);
  if (!preset.presetName) return kAudioUnitErr_InvalidPropertyValue;
  SetPresentPreset(preset.presetNumber, preset.presetName);
  return noErr;
}

OSStatus AUBase::GetFastDispatch(AudioUnitElement selector, void* outData) {
  void* entry = nullptr;
  switch (selector) {
    case kAudioUnitGetParameterSelect:
      entry = reinterpret_cast<void*>(&FastDispatchGetParameter);
      break;
    case kAudioUnitSetParameterSelect:
      entry = reinterpret_cast<void*>(&FastDispatchSetParameter);
      break;
    case kAudioUnitRenderSelect:
      entry = reinterpret_cast<void*>(&FastDispatchRender);
      break;
    default:
      return kAudioUnitErr_InvalidElement;
  }
  Store(outData, entry);
  return noErr;
}

// --- Defaults for properties the unit does not answer -------------------------

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&,
                                 Boolean&) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*,
                             UInt32) {
  return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::RemovePropertyValue(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
  return kAudioUnitErr_InvalidProperty;
}

}  // namespace quelo
