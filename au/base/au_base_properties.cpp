// The property answers of the base services, one row of FindProperty's
// table each: a property is added in one place. Each get runs the size
// query's checks first, so a get reached without a size query is as safe
// as one through the component entry. Ids the base services do not answer
// go to the unit's GetPropertyInfo, GetProperty and SetProperty.
#include <cstring>

#include "au/base/au_base.h"
#include "au/base/au_dispatch.h"
#include "au/base/au_status.h"
#include "platform/audio_unit_selectors.h"

namespace quelo {

namespace {

// These are the scopes whose elements are AUIOElements, so this test has to precede a cast to that
// type.
bool IsIOScope(AudioUnitScope scope) {
  return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

// Copies bytes rather than assigning through a cast pointer, so the host's buffer needs no
// particular alignment. T must be trivially copyable. References inside the value are not
// retained; a caller that hands one out does that itself.
template <typename T>
void Store(void* outData, const T& value) {
  std::memcpy(outData, &value, sizeof(T));
}

// The counterpart of Store. The caller must have compared the data size with sizeof(T) first, as
// nothing here limits the read.
template <typename T>
T Load(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof(T));
  return value;
}

}  // namespace

// Where a property lives: the scope it answers on, checked before anything
// else (a wrong one fails with InvalidScope).
enum class AUBase::PropertyScope {
  kGlobal,
  kInput,
  kInputOrOutput,
  kAnyScope,   // any scope the unit has
  kUnchecked,  // the property's own info decides
};

// One property of the base services. Info checks the scope, runs `info`
// (which may refuse, or size the data and decide writability), then checks
// the element when the property names one. Get runs the info checks first.
// Set runs `set`, which makes its own checks; without one, the unit's
// SetProperty answers. A successful set notifies the listeners unless
// `setNotifies` is false.
struct AUBase::PropertyDescription {
  using Info = OSStatus (*)(AUBase&, AudioUnitScope, AudioUnitElement, UInt32& size, Boolean& writable);
  using Get = OSStatus (*)(AUBase&, AudioUnitScope, AudioUnitElement, void* outData);
  using Set = OSStatus (*)(AUBase&, AudioUnitScope, AudioUnitElement, const void* data, UInt32 size);

  AudioUnitPropertyID id;
  PropertyScope scope;
  // False where the element argument is ignored (parameter list, element count) or carries
  // something else: a parameter id for parameter info and value strings, a selector for fast
  // dispatch. Checking it as an element number would then refuse valid requests.
  bool namesElement;
  // Stated as 0 in rows whose size depends on the unit; their `info` fills it in.
  UInt32 size;
  // Only a starting value, which `info` may replace, as the stream format row does.
  bool writable;
  Info info;  // may be null: `size` and `writable` as stated
  // Called only after the info checks have passed, so with namesElement set it may use the element
  // without a null check.
  Get get;
  Set set;    // may be null
  bool setNotifies = true;
};

// The table sits inside a member function so that its lambdas can reach private members such as
// maxFramesPerSlice. It is built once, and the returned pointer stays valid for the life of the
// program.
const AUBase::PropertyDescription* AUBase::FindProperty(AudioUnitPropertyID id) {
  using P = PropertyDescription;
  using S = PropertyScope;
  static const PropertyDescription kProperties[] = {
      {kAudioUnitProperty_ClassInfo, S::kGlobal, true, sizeof(CFPropertyListRef), true, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         // Clears the result first, so a SaveState that fails without writing leaves null rather
         // than whatever the buffer held.
         Store<CFPropertyListRef>(outData, nullptr);
         return unit.SaveState(static_cast<CFPropertyListRef*>(outData));
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void* data, UInt32 dataSize) {
         // Set handlers do not go through the info checks, so size and scope are tested here
         // again.
         if (dataSize != sizeof(CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
         if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
         return unit.RestoreState(Load<CFPropertyListRef>(data));
       },
       /*setNotifies=*/false},  // restoring notifies what it changes
      {kAudioUnitProperty_MakeConnection, S::kInput, true, sizeof(AudioUnitConnection), true, nullptr,
       [](AUBase&, AudioUnitScope, AudioUnitElement, void*) { return kAudioUnitErr_InvalidProperty; },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 dataSize) {
         return unit.SetConnectionProperty(scope, element, data, dataSize, false);
       }},
      {kAudioUnitProperty_SetRenderCallback, S::kInput, true, sizeof(AURenderCallbackStruct), true, nullptr,
       [](AUBase&, AudioUnitScope, AudioUnitElement, void*) { return kAudioUnitErr_InvalidProperty; },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 dataSize) {
         return unit.SetConnectionProperty(scope, element, data, dataSize, true);
       }},
      {kAudioUnitProperty_SampleRate, S::kInputOrOutput, true, sizeof(Float64), true, nullptr,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* outData) {
         // The cast and the missing null check rest on this row's scope rule and on namesElement,
         // both enforced before `get` runs.
         Store(outData, static_cast<AUIOElement*>(unit.GetElement(scope, element))->GetStreamFormat().mSampleRate);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 dataSize) {
         return unit.SetFormatField(scope, element, data, dataSize, true);
       }},
      {kAudioUnitProperty_StreamFormat, S::kInputOrOutput, true, sizeof(AudioStreamBasicDescription), true,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, UInt32&, Boolean& writable) {
         // Runs before the element is checked, so an override of StreamFormatWritable may be asked
         // about an element that does not exist.
         writable = unit.StreamFormatWritable(scope, element);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* outData) {
         Store(outData, static_cast<AUIOElement*>(unit.GetElement(scope, element))->GetStreamFormat());
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 dataSize) {
         return unit.SetFormatField(scope, element, data, dataSize, false);
       }},
      {kAudioUnitProperty_ParameterList, S::kAnyScope, false, 0, false,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, UInt32& size, Boolean&) {
         // Element 0 stands for the whole scope. An empty scope gives size 0 and success; three
         // parameters give 3 * 4 = 12 bytes.
         const AUElement* first = unit.GetScope(scope).GetElement(0);
         size = first ? first->GetNumberOfParameters() * sizeof(AudioUnitParameterID) : 0;
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, void* outData) {
         if (const AUElement* first = unit.GetScope(scope).GetElement(0)) {
           // outData is captured by reference and moves on by one id per call, so the ids are
           // packed without gaps. The total must match the size given by `info`, which is taken
           // from the same element's parameter count.
           first->ForEachParameter([&outData](AudioUnitParameterID parameter, Float32) {
             Store(outData, parameter);
             outData = static_cast<char*>(outData) + sizeof(parameter);
           });
         }
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_ParameterInfo, S::kAnyScope, false, sizeof(AudioUnitParameterInfo), false, nullptr,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* outData) {
         // The unit fills a zeroed local, so fields it leaves alone read as zero, and the caller's
         // buffer is untouched if it fails. The element argument is the parameter id here.
         AudioUnitParameterInfo description{};
         const OSStatus status = unit.GetParameterInfo(scope, element, description);
         if (status == noErr) Store(outData, description);
         return status;
       },
       nullptr},
      {kAudioUnitProperty_ParameterValueStrings, S::kUnchecked, false, sizeof(CFArrayRef), false,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, UInt32&, Boolean&) {
         // The null out reference asks only whether the parameter has value names. The unit's
         // status becomes the answer of the size query, which is why this row leaves the scope
         // unchecked.
         return unit.GetParameterValueStrings(scope, element, nullptr);
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* outData) {
         return unit.GetParameterValueStrings(scope, element, static_cast<CFArrayRef*>(outData));
       },
       nullptr},
      {kAudioUnitProperty_FastDispatch, S::kGlobal, false, sizeof(void*), false, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement element, void* outData) {
         return unit.GetFastDispatch(element, outData);
       },
       nullptr},
      {kAudioUnitProperty_ElementCount, S::kAnyScope, false, sizeof(UInt32), false, nullptr,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, void* outData) {
         Store(outData, unit.GetScope(scope).GetNumberOfElements());
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void*, UInt32) {
         // Called only for its check: a bad scope raises InvalidScope before the refusal below.
         // Having a handler at all keeps the request from reaching the unit's SetProperty.
         unit.GetScope(scope);
         return kAudioUnitErr_PropertyNotWritable;
       },
       /*setNotifies=*/false},
      {kAudioUnitProperty_Latency, S::kGlobal, true, sizeof(Float64), false, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         Store(outData, unit.GetLatency());
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_TailTime, S::kGlobal, true, sizeof(Float64), false,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) {
         // A unit without tail support reports the property as missing rather than as a tail of
         // zero. The get stops here too, since it repeats this check.
         return unit.SupportsTail() ? noErr : kAudioUnitErr_InvalidProperty;
       },
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         Store(outData, unit.GetTailTime());
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_SupportedNumChannels, S::kGlobal, true, 0, false,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, UInt32& size, Boolean&) {
         // Asks for the count alone. With AUChannelInfo holding two 16-bit numbers, two
         // configurations give 2 * 4 = 8 bytes.
         const UInt32 count = unit.SupportedNumChannels(nullptr);
         if (count == 0) return kAudioUnitErr_InvalidProperty;
         size = count * sizeof(AUChannelInfo);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         const AUChannelInfo* configurations = nullptr;
         // The caller's buffer was sized from an earlier call, so an override must return the same
         // count each time and, when it is not 0, point at that many entries.
         const UInt32 count = unit.SupportedNumChannels(&configurations);
         std::memcpy(outData, configurations, count * sizeof(AUChannelInfo));
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_GetUIComponentList, S::kGlobal, true, 0, false,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, UInt32& size, Boolean&) {
         const UInt32 count = unit.GetNumCustomUIComponents();
         if (count == 0) return kAudioUnitErr_InvalidProperty;
         size = count * sizeof(ComponentDescription);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         // The unit writes straight into the caller's buffer, so an override must fill no more
         // entries than GetNumCustomUIComponents returned.
         unit.GetUIComponentDescs(static_cast<ComponentDescription*>(outData));
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_MaximumFramesPerSlice, S::kGlobal, true, sizeof(UInt32), true, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         Store(outData, unit.maxFramesPerSlice);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void* data, UInt32 dataSize) {
         if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
         if (dataSize != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
         // The render buffers were allocated for the current value when the unit was initialised;
         // a larger one now would let a slice outgrow them. The host has to uninitialise first.
         if (unit.initialized) return kAudioUnitErr_PropertyNotWritable;
         const UInt32 frames = Load<UInt32>(data);
         // A limit of zero would leave no slice that could be rendered. There is no upper bound
         // here; a size that cannot be allocated shows up later, in DoInitialize.
         if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
         unit.maxFramesPerSlice = frames;
         return noErr;
       }},
      {kAudioUnitProperty_LastRenderError, S::kGlobal, true, sizeof(OSStatus), false, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         // Reading the error clears it, so the next failure is reported again.
         Store(outData, unit.lastRenderError.exchange(noErr));
         return noErr;
       },
       nullptr},
      {kAudioUnitProperty_FactoryPresets, S::kGlobal, true, sizeof(CFArrayRef), false,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) { return unit.GetPresets(nullptr); },
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         return unit.GetPresets(static_cast<CFArrayRef*>(outData));
       },
       nullptr},
      {kAudioUnitProperty_ElementName, S::kAnyScope, true, sizeof(CFStringRef), true, nullptr,
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, void* outData) {
         CFStringRef name = unit.GetElement(scope, element)->GetName();
         // An element without a name passes the size query but fails the get, so a host must be
         // ready for that status.
         if (!name) return kAudioUnitErr_InvalidPropertyValue;
         // The caller receives a reference of its own to release. If it cannot take the whole
         // value, ReleaseUndeliveredReferences balances this retain.
         Store(outData, static_cast<CFStringRef>(CFRetain(name)));
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement element, const void* data, UInt32 dataSize) {
         return unit.SetElementNameProperty(scope, element, data, dataSize);
       }},
      {kAudioUnitProperty_PresentPreset, S::kGlobal, true, sizeof(AUPreset), true, nullptr,
       [](AUBase& unit, AudioUnitScope, AudioUnitElement, void* outData) {
         // The copied struct shares the name pointer with the unit, so the extra retain is what
         // keeps the caller's name alive after the present preset changes.
         AUPreset preset = unit.presentPreset;
         if (preset.presetName) CFRetain(preset.presetName);
         Store(outData, preset);
         return noErr;
       },
       [](AUBase& unit, AudioUnitScope scope, AudioUnitElement, const void* data, UInt32 dataSize) {
         return unit.SetPresentPresetProperty(data, dataSize, scope);
       }},
  };
  // A linear search; ids must be unique, because the first matching row wins.
  for (const P& property : kProperties) {
    if (property.id == id) return &property;
  }
  return nullptr;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32& outDataSize,
                                         Boolean& outWritable) {
  // Cleared first so that a refusal on the scope does not leave a stale value. The size is not
  // written in that case.
  outWritable = false;
  const PropertyDescription* property = FindProperty(id);
  if (!property) return GetPropertyInfo(id, scope, element, outDataSize, outWritable);
  switch (property->scope) {
    case PropertyScope::kGlobal:
      if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      break;
    case PropertyScope::kInput:
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      break;
    case PropertyScope::kInputOrOutput:
      if (!IsIOScope(scope)) return kAudioUnitErr_InvalidScope;
      break;
    case PropertyScope::kAnyScope:
      // Called for its check: a bad scope raises InvalidScope here, where the other cases return
      // it.
      GetScope(scope);
      break;
    case PropertyScope::kUnchecked:
      break;
  }
  outDataSize = property->size;
  outWritable = property->writable;
  // The stated size and writability are in place before this runs, so an `info` need only write
  // what differs.
  if (property->info) {
    const OSStatus status = property->info(*this, scope, element, outDataSize, outWritable);
    if (status != noErr) return status;
  }
  // Comes after `info`, so a property the unit lacks is reported as invalid even when the element
  // is wrong too.
  if (property->namesElement && !GetElement(scope, element)) return kAudioUnitErr_InvalidElement;
  return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* outData) {
  UInt32 size = 0;
  Boolean writable = false;
  // Repeating these checks is what allows the `get` functions to skip them. For an id outside the
  // table it calls the unit's GetPropertyInfo, so a unit must answer there as well, or its
  // GetProperty is never reached.
  const OSStatus info = DispatchGetPropertyInfo(id, scope, element, size, writable);
  if (info != noErr) return info;
  const PropertyDescription* property = FindProperty(id);
  if (!property) return GetProperty(id, scope, element, outData);
  return property->get(*this, scope, element, outData);
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* data,
                                     UInt32 dataSize) {
  const PropertyDescription* property = FindProperty(id);
  // A known property without a setter, such as latency, falls through to the unit, whose default
  // answer is InvalidProperty.
  const bool ours = property && property->set;
  const OSStatus status = ours ? property->set(*this, scope, element, data, dataSize)
                               : SetProperty(id, scope, element, data, dataSize);
  // Listeners hear of it only after success, when the new value can already be read. Properties
  // handled by the unit notify from here, so its SetProperty need not do so itself.
  if (status == noErr && (!ours || property->setNotifies)) PropertyChanged(id, scope, element);
  return status;
}

OSStatus AUBase::DispatchRemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope,
                                             AudioUnitElement element) {
  if (id != kAudioUnitProperty_ElementName) return RemovePropertyValue(id, scope, element);
  // GetScope raises for a bad scope, while a missing element is returned as a status.
  AUElement* target = GetScope(scope).GetElement(element);
  if (!target) return kAudioUnitErr_InvalidElement;
  target->SetName(nullptr);
  PropertyChanged(id, scope, element);
  return noErr;
}

void AUBase::ReleaseUndeliveredReferences(AudioUnitPropertyID id, void* data, UInt32 dataSize,
                                          UInt32 deliveredSize) {
  // With full delivery the caller owns the references and nothing may be released. With 8-byte
  // pointers and a 4-byte buffer, the caller holds half a pointer it cannot use, so the reference
  // is dropped here.
  if (deliveredSize >= dataSize) return;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ElementName:
      if (CFTypeRef reference = Load<CFTypeRef>(data)) CFRelease(reference);
      break;
    // The name follows the number in AUPreset, so a shortened copy may carry the number but not
    // the whole name. A new property that hands out references needs a case in this switch.
    case kAudioUnitProperty_PresentPreset:
      if (CFStringRef name = Load<AUPreset>(data).presetName) CFRelease(name);
      break;
    default:
      break;
  }
}

OSStatus AUBase::SetFormatField(AudioUnitScope scope, AudioUnitElement element, const void* data,
                               UInt32 dataSize, bool sampleRateOnly) {
  if (!IsIOScope(scope)) return kAudioUnitErr_InvalidScope;
  auto* io = static_cast<AUIOElement*>(GetElement(scope, element));
  if (!io) return kAudioUnitErr_InvalidElement;
  // Starts from the current format so that a rate-only change keeps the rest: setting 48000 on a
  // 44100 stereo element changes mSampleRate and leaves the channel count and sample layout alone.
  AudioStreamBasicDescription format = io->GetStreamFormat();
  if (sampleRateOnly) {
    if (dataSize != sizeof(Float64)) return kAudioUnitErr_InvalidPropertyValue;
    format.mSampleRate = Load<Float64>(data);
  } else {
    if (dataSize != sizeof(AudioStreamBasicDescription)) return kAudioUnitErr_InvalidPropertyValue;
    format = Load<AudioStreamBasicDescription>(data);
  }
  return SetStreamFormatProperty(scope, element, format);
}

// The caller must already have checked the scope and that the element exists, since the lookup
// below is used without a null test. An initialised unit answers NotWritable even for a format
// that is invalid as well.
OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope scope, AudioUnitElement element,
                                         const AudioStreamBasicDescription& format) {
  if (!StreamFormatWritable(scope, element)) return kAudioUnitErr_PropertyNotWritable;
  if (!IsValidStreamFormat(format)) return kAudioUnitErr_FormatNotSupported;
  auto* io = static_cast<AUIOElement*>(GetElement(scope, element));
  // Kept by value, because the element's own format may be overwritten while ChangeStreamFormat
  // still needs the old one.
  const AudioStreamBasicDescription previous = io->GetStreamFormat();
  return ChangeStreamFormat(scope, element, previous, format);
}

bool AUBase::StreamFormatWritable(AudioUnitScope, AudioUnitElement) { return !initialized; }

// The default stores the format and has no use for the previous one, which is passed for overrides
// that need to compare or restore.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format) {
  static_cast<AUIOElement*>(SafeGetElement(scope, element))->SetStreamFormat(format);
  return noErr;
}

// Serves both ways of feeding an input. The scope test must come before the cast, as only this
// scope holds AUInputElements, and the size test before the load. Nothing is changed on the input
// until all the checks pass.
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
  // Names are allowed in every scope, so there is no input or output test; the element must exist
  // before the value is read.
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
  // The sign of the number picks the path. Number 3 asks the unit to load factory preset 3 and
  // ignores any name at this level; -1 with a name only records that label and changes no
  // parameters.
  if (preset.presetNumber >= 0) return NewFactoryPresetSet(preset);
  if (!preset.presetName) return kAudioUnitErr_InvalidPropertyValue;
  // The loaded name still belongs to the caller; SetPresentPreset takes the unit's own reference.
  SetPresentPreset(preset.presetNumber, preset.presetName);
  return noErr;
}

// Gives the host direct function pointers for the frequent calls, which spares it the component
// dispatch. The selector arrives in the element argument, so an unsupported one is reported as
// InvalidElement, and nothing is stored in that case.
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
  // This default and the three below make any id outside the table unknown. A unit that overrides
  // them should pass on the ids it does not handle, so that they still get this answer.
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
