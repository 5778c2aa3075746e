/*
 * Joins the spectral processing kernels to the host's parameter, property, render and saved-state
 * calls. The first UnitParameterCount() entries of the settings table become indexed global
 * parameters, while the method, the fundamental and the guide pointer are properties held as
 * atomics in one `suppression` block whose address goes to each new kernel. Property calls check
 * and store a value there, and a restart request waits in a separate flag that the next Render
 * takes before the base renders. Requests for other properties go on to the base class. Saving and
 * restoring run the base step first, then deal with the method and fundamental, which are written
 * only when they differ from their start values.
 */
#include "au/quelo/quelo.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "au/quelo/maker_page.h"
#include "au/quelo/quelo_kernel.h"
#include "au/quelo/quelo_properties.h"
#include "dsp/processor_memory.h"
#include "platform/cf/cf_owned.h"
#include "platform/cf/cf_string.h"
#include "platform/core_foundation.h"

namespace quelo {
namespace {

constexpr AudioUnitParameterUnit ParameterUnit(SettingUnit unit) {
  switch (unit) {
    case SettingUnit::kLinearGain: return kAudioUnitParameterUnit_LinearGain;
    case SettingUnit::kHertz: return kAudioUnitParameterUnit_Hertz;
    case SettingUnit::kIndexed: return kAudioUnitParameterUnit_Indexed;
  }
  // Reached only by a value that matches no enumerator; the switch has no default, so a compiler
  // can warn when a new SettingUnit is left out.
  return kAudioUnitParameterUnit_Generic;
}

// GetParameterValueStrings names no values yet.
constexpr bool NoUnitParameterIsIndexed() {
  // Looks only at the settings published as parameters; a setting past that count may be indexed
  // without failing the assertion.
  for (uint32_t id = 0; id < UnitParameterCount(); ++id)
    if (kSettings[id].unit == SettingUnit::kIndexed) return false;
  return true;
}
static_assert(NoUnitParameterIsIndexed(), "an indexed unit parameter needs its value strings");

// Each property method asks this first and passes other ids to the base class, so an id missing
// here never reaches the branches below.
bool IsOurProperty(AudioUnitPropertyID id) {
  return id == kQueloProperty_Method || id == kQueloProperty_Fundamental || id == kQueloProperty_OfflineStart ||
         id == kQueloProperty_DroneGuide;
}

// The value is unsigned, so the upper bound is the only check needed. The cast relies on the
// methods being numbered without gaps from 0 to the setting's maximum.
std::optional<SuppressionMethod> MethodFrom(UInt32 value) {
  if (value > static_cast<UInt32>(Setting(SettingId::kMethod).maximum)) return std::nullopt;
  return static_cast<SuppressionMethod>(value);
}

std::optional<float> FundamentalFrom(Float32 hz) {
  const SettingInfo& setting = Setting(SettingId::kFundamental);
  if (!(hz >= setting.minimum && hz <= setting.maximum)) return std::nullopt;  // NaN too
  return hz;
}

// The keys of our own in the saved state: the settings' symbols.
CFStringRef StateKey(SettingId id) { return CFStringMakeConstantString(Setting(id).symbol); }

// A number under `key`, if there is one (any other kind counts as absent).
CFNumberRef NumberUnder(CFDictionaryRef state, CFStringRef key) {
  // The null test has to come first, because CFGetTypeID must not be given a null reference.
  const void* value = CFDictionaryGetValue(state, key);
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return nullptr;
  return static_cast<CFNumberRef>(value);
}

// Tells a stored integer from a stored real. Without it a real 2.0 would pass as method 2, since
// CFNumberGetValue converts it to an integer without loss.
bool HoldsWholeNumber(CFNumberRef number) {
  const CFNumberType type = CFNumberGetType(number);
  return type != kCFNumberFloat32Type && type != kCFNumberFloat64Type;
}

// Falls back to the start method for an absent key, a real, a negative number, one too large for
// 32 bits or one above the maximum. CFNumberGetValue reports a lossy conversion as false, so
// 4294967296 is refused rather than cut down to 0.
SuppressionMethod RestoredMethod(CFDictionaryRef state) {
  const CFNumberRef number = NumberUnder(state, StateKey(SettingId::kMethod));
  SInt32 value = 0;
  if (number == nullptr || !HoldsWholeNumber(number) || !CFNumberGetValue(number, kCFNumberSInt32Type, &value) ||
      value < 0)
    return kUnitStartMethod;
  return MethodFrom(static_cast<UInt32>(value)).value_or(kUnitStartMethod);
}

// Read as a double: a preset file's real (50.1, 59.94) is one, and most
// such values have no exact 32-bit float, which a Float32 read refuses.
// The range is checked before narrowing, so that nothing just outside it
// rounds onto a limit.
float RestoredFundamental(CFDictionaryRef state) {
  const CFNumberRef number = NumberUnder(state, StateKey(SettingId::kFundamental));
  Float64 hz = 0;
  const float start = UnitStart(SettingId::kFundamental);
  // Whole numbers are welcome here, unlike for the method: a stored integer 50 reads as 50.0.
  if (number == nullptr || !CFNumberGetValue(number, kCFNumberFloat64Type, &hz)) return start;
  const SettingInfo& setting = Setting(SettingId::kFundamental);
  if (!(hz >= setting.minimum && hz <= setting.maximum)) return start;  // NaN too
  return static_cast<float>(hz);
}

// `type` must describe exactly what `value` points at, because CFNumberCreate reads through the
// untyped pointer.
void SetNumber(CFMutableDictionaryRef state, CFStringRef key, CFNumberType type, const void* value) {
  cf::Owned<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, type, value));
  CFDictionarySetValue(state, key, number.get());
}

}  // namespace

// The order matters: Globals() needs the elements to exist, and UseIndexedParameters sets every
// value to 0.0, so the defaults must be stored after it. Passing true turns on in-place
// processing, so a kernel may get the same array as source and destination.
Quelo::Quelo(ComponentInstance instance) : AUEffectBase(instance, true) {
  CreateElements();
  Globals()->UseIndexedParameters(UnitParameterCount());
  for (AudioUnitParameterID id = 0; id < UnitParameterCount(); ++id)
    Globals()->SetParameter(id, kSettings[id].defaultValue);
  OpenMakerPage(MakerPageAddress());
}

OSStatus Quelo::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                 AudioUnitParameterInfo& outInfo) {
  // The bound also protects the table lookup below, as the parameter id is used directly as the
  // index into kSettings.
  if (scope != kAudioUnitScope_Global || id >= UnitParameterCount()) return kAudioUnitErr_InvalidParameter;
  const SettingInfo& setting = kSettings[id];
  // The name is a constant string: the caller does not release it, so the
  // release flag stays clear. No unit name or clump is announced.
  outInfo.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                  kAudioUnitParameterFlag_HasCFNameString;
  outInfo.cfNameString = CFStringMakeConstantString(setting.name);
  // Gives the same name as a C string, for callers that read the fixed-size array instead of the
  // CFString.
  CFStringGetCString(outInfo.cfNameString, outInfo.name, sizeof outInfo.name,
                     kCFStringEncodingUTF8);
  outInfo.unit = ParameterUnit(setting.unit);
  outInfo.minValue = setting.minimum;
  outInfo.maxValue = setting.maximum;
  outInfo.defaultValue = setting.defaultValue;
  return noErr;
}

// Refuses every request; the static assertion above ensures that no published parameter is of the
// indexed unit, which would need such names.
OSStatus Quelo::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

// The base calls this for each missing channel at initialise. All kernels receive the address of
// the same block, so a setting stored once is there for every channel.
std::unique_ptr<AUKernelBase> Quelo::NewKernel() { return std::make_unique<QueloKernel>(*this, &suppression); }

OSStatus Quelo::Initialize() {
  // Checked before the base initialise makes any kernel, so a refused channel count and rate leave
  // nothing to undo.
  if (!FitsEffectMemory(GetOutput(0)->NumberChannels(), GetSampleRate())) {
    return kAudioUnitErr_FormatNotSupported;
  }
  return AUEffectBase::Initialize();
}

// Gives frame size and rate as a pair from one source. Once initialised, kernel 0 answers for all
// channels with what its processor really uses; before that, the pair is worked out from the
// current sample rate, so that latency can be asked for at any time.
Quelo::DelayInForce Quelo::Delay() {
  if (IsInitialized() && KernelCount() > 0) {
    const SpectralProcessor& processor = static_cast<QueloKernel*>(Kernel(0))->Processor();
    return {processor.FrameSize(), processor.SampleRate()};
  }
  const Float64 rate = GetSampleRate();
  const FrameGeometry geometry = ComputeFrameGeometry(
      kBaseFrameSize, kOverlapFactor, static_cast<float>(rate));
  return {geometry.frameSize, rate};
}

// In seconds: a frame of 4096 samples at 48000 Hz, for instance, gives about 0.0853.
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
  // The latency depends on the sample rate, so listeners are told to read it again, but only once
  // the base has accepted the format.
  if (status == noErr) PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
  return status;
}

}  // namespace quelo

namespace quelo {

// --- Properties: method (64000), fundamental (64001), offline start (64002) -----

OSStatus Quelo::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                UInt32& outDataSize, Boolean& outWritable) {
  if (!IsOurProperty(id)) return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (element != 0) return kAudioUnitErr_InvalidElement;
  // For the guide the property's data is the pointer itself, not the structure it points at, so
  // the size is that of a pointer.
  outDataSize = id == kQueloProperty_Fundamental    ? sizeof(Float32)
                : id == kQueloProperty_DroneGuide ? sizeof(const DroneGuide*)
                                                  : sizeof(UInt32);
  outWritable = true;
  return noErr;
}

OSStatus Quelo::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            void* outData) {
  if (!IsOurProperty(id)) return AUEffectBase::GetProperty(id, scope, element, outData);
  if (id == kQueloProperty_DroneGuide) {
    // Pairs with the release store in SetProperty: whoever loads the pointer also sees what was
    // written to the guide before it was set.
    const DroneGuide* value = suppression.guide.load(std::memory_order_acquire);
    std::memcpy(outData, &value, sizeof value);
  } else if (id == kQueloProperty_Method || id == kQueloProperty_OfflineStart) {
    // The offline start reads as 1 while a restart is waiting and as 0 once a render has taken it.
    const auto value = id == kQueloProperty_Method ? static_cast<UInt32>(Method())
                                                   : UInt32{restartBeforeNextRender.load(std::memory_order_relaxed)};
    std::memcpy(outData, &value, sizeof value);
  } else {
    const Float32 value = Fundamental();
    std::memcpy(outData, &value, sizeof value);
  }
  return noErr;
}

OSStatus Quelo::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                            const void* data, UInt32 dataSize) {
  if (!IsOurProperty(id)) return AUEffectBase::SetProperty(id, scope, element, data, dataSize);
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (element != 0) return kAudioUnitErr_InvalidElement;
  // Four bytes is the size of both UInt32 and Float32. Longer data is accepted for those
  // properties and only its first four bytes are read; the guide needs the exact pointer size.
  if (data == nullptr || dataSize < 4) return kAudioUnitErr_InvalidPropertyValue;
  if (id == kQueloProperty_DroneGuide) {
    if (dataSize != sizeof(const DroneGuide*)) return kAudioUnitErr_InvalidPropertyValue;
    const DroneGuide* value;
    std::memcpy(&value, data, sizeof value);
    // Only the pointer is stored, so the caller must keep the guide alive and unchanged for as
    // long as the unit can load it.
    suppression.guide.store(value, std::memory_order_release);
  } else if (id == kQueloProperty_OfflineStart) {
    if (!IsInitialized()) return kAudioUnitErr_Uninitialized;
    // The data's value is not looked at: writing 0 asks for a restart just as 1 does. The kernels
    // are left to the render thread, which may be using them now.
    restartBeforeNextRender.store(true, std::memory_order_release);
  } else if (id == kQueloProperty_Method) {
    UInt32 value;
    std::memcpy(&value, data, sizeof value);
    const auto next = MethodFrom(value);
    if (!next) return kAudioUnitErr_InvalidPropertyValue;
    suppression.method.store(*next, std::memory_order_relaxed);
  } else {
    Float32 value;
    std::memcpy(&value, data, sizeof value);
    const auto next = FundamentalFrom(value);
    if (!next) return kAudioUnitErr_InvalidPropertyValue;
    suppression.fundamental.store(*next, std::memory_order_relaxed);
  }
  return noErr;  // the base services notify the listeners
}

OSStatus Quelo::RemovePropertyValue(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
  if (!IsOurProperty(id)) return AUEffectBase::RemovePropertyValue(id, scope, element);
  if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  if (element != 0) return kAudioUnitErr_InvalidElement;
  // These properties always hold a value, so a correctly addressed removal is refused too.
  return kAudioUnitErr_InvalidPropertyValue;
}

OSStatus Quelo::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames) {
  // The exchange reads and clears the flag in one step, so a request arriving meanwhile is kept
  // for the next render, and several requests before one render cause a single restart. The casts
  // below hold because NewKernel makes nothing but QueloKernel.
  if (restartBeforeNextRender.exchange(false, std::memory_order_acquire))
    for (UInt32 channel = 0; channel < KernelCount(); ++channel)
      static_cast<QueloKernel*>(Kernel(channel))->RestartWithWhatWasLearned();
  return AUEffectBase::Render(flags, timeStamp, frames);
}

// --- Saved state: the base dictionary, and our keys where not at the start ----

OSStatus Quelo::SaveState(CFPropertyListRef* outData) {
  const OSStatus status = AUEffectBase::SaveState(outData);
  if (status != noErr) return status;
  // Adds to the dictionary the base has just made, which therefore has to be a mutable one.
  auto* state = static_cast<CFMutableDictionaryRef>(const_cast<void*>(*outData));
  // Leaving out a start value loses nothing, since RestoredMethod and RestoredFundamental read a
  // missing key as that same value.
  if (Method() != kUnitStartMethod) {
    const auto value = static_cast<SInt32>(Method());
    SetNumber(state, StateKey(SettingId::kMethod), kCFNumberSInt32Type, &value);
  }
  if (Fundamental() != UnitStart(SettingId::kFundamental)) {
    // Stored as a 32-bit float, which widens exactly to the double that RestoredFundamental reads,
    // so the value comes back unchanged.
    const Float32 value = Fundamental();
    SetNumber(state, StateKey(SettingId::kFundamental), kCFNumberFloat32Type, &value);
  }
  return noErr;
}

OSStatus Quelo::RestoreState(CFPropertyListRef plist) {
  const OSStatus status = AUEffectBase::RestoreState(plist);
  if (status != noErr) return status;  // the base checked that it is a dictionary
  const auto* state = static_cast<CFDictionaryRef>(plist);
  // A state without these keys puts both settings back to their start values instead of keeping
  // the present ones. If the base restore fails, neither is touched.
  SetMethodAndFundamental(RestoredMethod(state), RestoredFundamental(state));
  return noErr;
}

void Quelo::SetMethodAndFundamental(SuppressionMethod nextMethod, float nextFundamental) {
  // The exchange returns the old value, so listeners hear only of real changes, and the new value
  // is already in place when they read it back. The notice is sent from here because a restore
  // does not pass through SetProperty.
  if (suppression.method.exchange(nextMethod, std::memory_order_relaxed) != nextMethod)
    PropertyChanged(kQueloProperty_Method, kAudioUnitScope_Global, 0);
  if (suppression.fundamental.exchange(nextFundamental, std::memory_order_relaxed) != nextFundamental)
    PropertyChanged(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0);
}

}  // namespace quelo
