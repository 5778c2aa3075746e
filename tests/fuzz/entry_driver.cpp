/*
 * Drives an audio unit through its component entry points with calls, arguments and host callbacks
 * chosen by fuzz bytes, and requires a documented status from each. Step picks one operation, and
 * the helpers above the class methods draw its arguments, favouring useful values but also giving
 * raw ones. The driver owns two instances: the unit under test, and an initialized source that can
 * be connected to its input. Input signal, input status and listener behaviour are kept in the
 * driver between steps, so an earlier step shapes what later renders see. A successful render is
 * read back in full to expose bad pointers or sizes.
 */
#include "tests/fuzz/entry_driver.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "au/base/au_io_element.h"
#include "au/quelo/quelo_registration.h"
#include "platform/cf/cf_owned.h"
#include "tests/fuzz/cf_value_builder.h"
#include "tests/fuzz/class_info_builder.h"
#include "tests/fuzz/fuzz_check.h"

namespace quelo::fuzz {
namespace {

// Bounds the channel counts given in stream formats and the buffer counts of a render, and with
// them the memory one slice needs.
constexpr UInt32 kMaxChannels = 8;
constexpr Float32 kNan = std::numeric_limits<Float32>::quiet_NaN();
constexpr Float32 kInfinity = std::numeric_limits<Float32>::infinity();

// The statuses the base services and the effect document.
bool IsDocumentedStatus(OSStatus status) {
  switch (status) {
    case noErr:
    case kAudio_ParamError:
    case kAudioUnitErr_InvalidProperty:
    case kAudioUnitErr_InvalidParameter:
    case kAudioUnitErr_InvalidElement:
    case kAudioUnitErr_NoConnection:
    case kAudioUnitErr_TooManyFramesToProcess:
    case kAudioUnitErr_FormatNotSupported:
    case kAudioUnitErr_Uninitialized:
    case kAudioUnitErr_InvalidScope:
    case kAudioUnitErr_PropertyNotWritable:
    case kAudioUnitErr_InvalidPropertyValue:
    case badComponentSelector:
      return true;
    // A status the unit newly returns must be added above, or Expect stops the run on it.
    default:
      return false;
  }
}

void Expect(OSStatus status) {
  // Printed first, because the failing requirement below would not show which status came back.
  if (!IsDocumentedStatus(status)) std::fprintf(stderr, "status %d\n", static_cast<int>(status));
  QUELO_FUZZ_REQUIRE(IsDocumentedStatus(status));
}

// Property ids: the ones the unit answers, then any.
constexpr AudioUnitPropertyID kKnownProperties[] = {
    kAudioUnitProperty_ClassInfo,          kAudioUnitProperty_MakeConnection,
    kAudioUnitProperty_SampleRate,         kAudioUnitProperty_ParameterList,
    kAudioUnitProperty_ParameterInfo,      kAudioUnitProperty_FastDispatch,
    kAudioUnitProperty_CPULoad,            kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_ElementCount,       kAudioUnitProperty_Latency,
    kAudioUnitProperty_SupportedNumChannels, kAudioUnitProperty_MaximumFramesPerSlice,
    kAudioUnitProperty_ParameterValueStrings, kAudioUnitProperty_GetUIComponentList,
    kAudioUnitProperty_TailTime,           kAudioUnitProperty_BypassEffect,
    kAudioUnitProperty_LastRenderError,    kAudioUnitProperty_SetRenderCallback,
    kAudioUnitProperty_FactoryPresets,     kAudioUnitProperty_RenderQuality,
    kAudioUnitProperty_InPlaceProcessing,  kAudioUnitProperty_ElementName,
    kAudioUnitProperty_PresentPreset};
constexpr size_t kKnownPropertyCount = sizeof kKnownProperties / sizeof kKnownProperties[0];

AudioUnitPropertyID PropertyId(FuzzBytes& bytes) {
  const uint8_t choice = bytes.Byte();
  // Choices 0 to 22 index the table; anything from 23 up takes a raw word, which may still hit a
  // known id.
  return choice < kKnownPropertyCount ? kKnownProperties[choice] : bytes.Word32();
}

// Small values mostly; 0xFF takes a raw word.
UInt32 SmallOrAny(FuzzBytes& bytes, uint32_t bound) {
  const uint8_t choice = bytes.Byte();
  // With bound 6, a choice of 8 gives 2. A choice of 0 gives 0, so input that has run out
  // addresses scope 0 and element 0.
  return choice == 0xFF ? bytes.Word32() : choice % bound;
}

AudioUnitScope Scope(FuzzBytes& bytes) { return SmallOrAny(bytes, 6); }
AudioUnitElement Element(FuzzBytes& bytes) { return SmallOrAny(bytes, 4); }

Float64 SampleRate(FuzzBytes& bytes) {
  // Choice 0 is an ordinary rate. The later entries are extreme, zero, negative or not finite, to
  // test the range checks on a rate.
  constexpr Float64 kRates[] = {44100, 48000, 8000, 22050, 96000, 192000, 11025, 768000,
                                100, 1, 0.001, 0, -44100, 1e7, 1e12, 1e300,
                                std::numeric_limits<Float64>::quiet_NaN(),
                                std::numeric_limits<Float64>::infinity(),
                                std::numeric_limits<Float64>::denorm_min()};
  const uint8_t choice = bytes.Byte();
  return choice < std::size(kRates) ? kRates[choice] : bytes.Float64();
}

AudioStreamBasicDescription StreamFormat(FuzzBytes& bytes) {
  AudioStreamBasicDescription format = CanonicalStreamFormat(SampleRate(bytes), 1 + bytes.Below(3));
  const uint8_t choice = bytes.Byte();
  if (choice == 1) format.mChannelsPerFrame = bytes.Below(kMaxChannels + 1);
  if (choice == 2) {  // any bits, as long as the channel count stays in bounds
    bytes.Fill(&format, sizeof format);
    // Applied after the fill, which overwrote the count as well. Render sizes its buffers by the
    // channel count of the unit's output format, so an accepted format must not carry an arbitrary
    // one.
    format.mChannelsPerFrame %= kMaxChannels + 1;
  }
  return format;
}

UInt32 FrameCount(FuzzBytes& bytes) {
  // Used both for slices and for the maximum slice size, so a render can fall on either side of
  // the limit set earlier, or exactly on it.
  constexpr UInt32 kFrames[] = {512, 1156, 0, 1, 64, 1157, 4096, 4097};
  const uint8_t choice = bytes.Byte();
  return choice < std::size(kFrames) ? kFrames[choice] : bytes.Word16();
}

Float32 ParameterValue(FuzzBytes& bytes) {
  // Besides ordinary values, these cover both infinities, NaN and 1e-40, which is below the
  // smallest normal single-precision number.
  constexpr Float32 kValues[] = {0.5f, 0.0f, 1.0f, -1.0f, 2.0f, 1e30f, -1e30f, kNan, kInfinity,
                                 -kInfinity, 1e-40f};
  const uint8_t choice = bytes.Byte();
  return choice < std::size(kValues) ? kValues[choice] : bytes.Float32();
}

// Releases what a get handed over whole (the caller owns those references).
void ReleaseDelivered(AudioUnitPropertyID id, const std::vector<std::byte>& value, UInt32 size) {
  CFTypeRef reference = nullptr;
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_FactoryPresets:
      // A get that delivered fewer bytes than a reference has nothing to release. The copy avoids
      // reading a pointer in place from byte storage.
      if (size >= sizeof(CFTypeRef)) std::memcpy(&reference, value.data(), sizeof reference);
      break;
    case kAudioUnitProperty_PresentPreset:
      if (size >= sizeof(AUPreset)) {
        std::memcpy(&reference, value.data() + offsetof(AUPreset, presetName), sizeof reference);
      }
      break;
    case kAudioUnitProperty_ParameterInfo:
      if (size >= sizeof(AudioUnitParameterInfo)) {
        AudioUnitParameterInfo info;
        std::memcpy(&info, value.data(), sizeof info);
        // The name belongs to the caller only when the unit sets this flag; releasing it without
        // the flag would drop a reference the unit still counts on.
        if (info.flags & kAudioUnitParameterFlag_CFNameRelease) reference = info.cfNameString;
      }
      break;
    default:
      break;
  }
  if (reference) CFRelease(reference);
}

// Touches every sample a render handed back, as far as each buffer's byte
// size says, so a bad pointer or a size that lies shows.
void ReadAll(const AudioBufferList& list, UInt32 frames) {
  // Volatile, so the compiler cannot drop the reads whose only purpose is to touch the memory.
  volatile float sum = 0;
  for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
    const AudioBuffer& buffer = list.mBuffers[i];
    QUELO_FUZZ_REQUIRE(buffer.mData != nullptr);
    QUELO_FUZZ_REQUIRE(buffer.mDataByteSize >= frames * sizeof(float));
    const auto* data = static_cast<const float*>(buffer.mData);
    // Stays within the stated byte size: 512 frames of 2 channels ask for 1024 samples, but a
    // buffer of 2048 bytes is read for 512.
    const UInt32 count = std::min<UInt32>(frames * buffer.mNumberChannels,
                                          buffer.mDataByteSize / sizeof(float));
    for (UInt32 s = 0; s < count; ++s) sum = sum + data[s];
  }
}

}  // namespace

// Leaves the unit uninitialized, so that initializing it is itself a step, while the source is
// made ready to render. The source keeps `this` as its callback's user data, so the driver must
// stay at the same address until it is destroyed.
EntryDriver::EntryDriver(Component component) {
  Expect(OpenAComponent(component, &unit));
  QUELO_FUZZ_REQUIRE(unit != nullptr);
  Expect(OpenAComponent(component, &source));
  const AURenderCallbackStruct input{&EntryDriver::SupplyInput, this};
  Expect(AudioUnitSetProperty(source, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                              0, &input, sizeof input));
  Expect(AudioUnitInitialize(source));
}

EntryDriver::~EntryDriver() {
  // The unit is closed first because it may still be connected to the source.
  Expect(CloseComponent(unit));
  Expect(CloseComponent(source));
}

// Each call consumes one choice and then the bytes of that operation. Of the 20 choices, 17 to 19
// fall to the default and render, and getting and setting properties have two each, which makes
// these the more frequent steps.
void EntryDriver::Step(FuzzBytes& bytes) {
  switch (bytes.Below(20)) {
    case 0:
      return Expect(AudioUnitInitialize(unit));
    case 1:
      return Expect(AudioUnitUninitialize(unit));
    case 2:
      return GetPropertyInfo(bytes);
    case 3:
    case 4:
      return GetProperty(bytes);
    case 5:
    case 6:
      return SetProperty(bytes);
    case 7:
      return GetParameter(bytes);
    case 8:
      return SetParameter(bytes);
    case 9: {
      // Read into a local first: the order in which function arguments are evaluated is
      // unspecified, and the same input must always give the same call.
      const AudioUnitScope scope = Scope(bytes);
      return Expect(AudioUnitReset(unit, scope, Element(bytes)));
    }
    case 10:
    case 11:
    case 12:
      return Listeners(bytes, static_cast<int>(bytes.Below(3)));
    case 13:
      return RenderNotifications(bytes, bytes.Byte() & 1);
    case 14:
      return ScheduleParameters(bytes);
    case 15:
      return ChooseInput(bytes);
    case 16:
      return OtherSelector(bytes);
    default:
      return Render(bytes);
  }
}

void EntryDriver::GetPropertyInfo(FuzzBytes& bytes) {
  const AudioUnitPropertyID id = PropertyId(bytes);
  const AudioUnitScope scope = Scope(bytes);
  const AudioUnitElement element = Element(bytes);
  const uint8_t outputs = bytes.Byte();
  UInt32 size = 0;
  Boolean writable = false;
  // Bits 0 and 1 ask for the size and the writable flag independently, so the unit also has to
  // cope with either or both pointers being null.
  Expect(AudioUnitGetPropertyInfo(unit, id, scope, element, outputs & 1 ? &size : nullptr,
                                  outputs & 2 ? &writable : nullptr));
}

void EntryDriver::GetProperty(FuzzBytes& bytes) {
  const AudioUnitPropertyID id = PropertyId(bytes);
  const AudioUnitScope scope = Scope(bytes);
  const AudioUnitElement element = Element(bytes);
  const uint8_t sizeChoice = bytes.Byte();
  // 0: ask the size first and offer that much; else any size, or no data.
  UInt32 size = 0;
  if (sizeChoice == 0) {
    // When the size query fails, the get is still tried, with room for 8 bytes, so that its own
    // error path runs.
    if (AudioUnitGetPropertyInfo(unit, id, scope, element, &size, nullptr) != noErr) size = 8;
  } else {
    // 1 to 0xFD offer that many bytes, 0xFF offers none, and 0xFE announces 254 bytes but passes a
    // null pointer below.
    size = sizeChoice == 0xFF ? 0 : sizeChoice;
  }
  // At least one byte, so that an offered size of zero still comes with a valid pointer and
  // differs from the case without data.
  std::vector<std::byte> value(std::max<UInt32>(size, 1));
  const bool noData = sizeChoice == 0xFE;
  UInt32 ioSize = size;
  const OSStatus status =
      AudioUnitGetProperty(unit, id, scope, element, noData ? nullptr : value.data(), &ioSize);
  Expect(status);
  if (status == noErr && !noData) {
    // The unit may report fewer bytes than offered but not more. This has to hold before
    // ReleaseDelivered, which trusts the size when it copies out of `value`.
    QUELO_FUZZ_REQUIRE(ioSize <= size);
    ReleaseDelivered(id, value, ioSize);
  }
}

// The value of a set, as a host would build it for `id`: real objects
// where the value holds references, the driver's own callbacks, another
// instance as a connection, formats within bounds; any bytes otherwise.
// Empty with `remove`: the set without data that removes a value.
void EntryDriver::SetProperty(FuzzBytes& bytes) {
  const AudioUnitPropertyID id = PropertyId(bytes);
  const AudioUnitScope scope = Scope(bytes);
  const AudioUnitElement element = Element(bytes);
  std::vector<std::byte> data;
  cf::Owned<CFTypeRef> object;  // kept alive for the call
  // Stores the value as plain bytes, so the code at the end can shorten or pad any kind of value
  // in the same way.
  auto put = [&data](const auto& value) {
    data.resize(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
  };
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
      // An odd byte offers any value at all, mostly not a dictionary; an even one offers a
      // class-info dictionary built for the unit's own codes.
      object = bytes.Byte() & 1 ? BuildAnyValue(bytes)
                                : cf::Owned<CFTypeRef>(BuildClassInfo(bytes, kQueloDescription).release());
      put(object.get());
      break;
    case kAudioUnitProperty_MakeConnection:
      // Braced initializers are evaluated from left to right, so these three draws take their
      // bytes in a fixed order.
      put(AudioUnitConnection{bytes.Byte() & 1 ? nullptr : source, SmallOrAny(bytes, 2),
                              SmallOrAny(bytes, 2)});
      break;
    case kAudioUnitProperty_SetRenderCallback:
      put(AURenderCallbackStruct{bytes.Byte() & 1 ? nullptr : &EntryDriver::SupplyInput, this});
      break;
    case kAudioUnitProperty_SampleRate:
      put(SampleRate(bytes));
      break;
    case kAudioUnitProperty_StreamFormat:
      put(StreamFormat(bytes));
      break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
      put(FrameCount(bytes));
      break;
    case kAudioUnitProperty_ElementName:
      object = cf::Owned<CFTypeRef>(BuildString(bytes).release());
      put(object.get());
      break;
    case kAudioUnitProperty_PresentPreset: {
      object = cf::Owned<CFTypeRef>(BuildString(bytes).release());
      // Flipping all bits turns a zero word into -1 and a word of 1 into -2.
      const auto number = static_cast<SInt32>(bytes.Word32() ^ 0xFFFFFFFF);  // -1 by default
      put(AUPreset{number, bytes.Byte() == 1 ? nullptr : static_cast<CFStringRef>(object.get())});
      break;
    }
    default:
      data.resize(bytes.Below(48));
      bytes.Fill(data.data(), data.size());
      break;
  }
  // Sometimes the wrong size for the value (the memory is still all there).
  const uint8_t resize = bytes.Byte();
  // 0xF0 to 0xFF set the size to 0 to 15 bytes, cutting the value or padding it with zeros: 0xF4
  // leaves four bytes, whatever the property expects.
  if (resize >= 0xF0) data.resize(resize - 0xF0, std::byte{0});
  const bool remove = resize == 0xEF;
  // An empty value makes the same call as `remove`: a null pointer with size 0.
  Expect(AudioUnitSetProperty(unit, id, scope, element, remove || data.empty() ? nullptr : data.data(),
                              remove ? 0 : static_cast<UInt32>(data.size())));
}

void EntryDriver::GetParameter(FuzzBytes& bytes) {
  // Ids 0 to 2, or a raw word.
  const AudioUnitParameterID id = SmallOrAny(bytes, 3);
  const AudioUnitScope scope = Scope(bytes);
  AudioUnitParameterValue value = 0;
  Expect(AudioUnitGetParameter(unit, id, scope, Element(bytes), &value));
}

void EntryDriver::SetParameter(FuzzBytes& bytes) {
  const AudioUnitParameterID id = SmallOrAny(bytes, 3);
  const AudioUnitScope scope = Scope(bytes);
  const AudioUnitElement element = Element(bytes);
  const AudioUnitParameterValue value = ParameterValue(bytes);
  // The frame offset is 0 to 254 from the choice byte, or a raw word that may lie far past any
  // slice.
  Expect(AudioUnitSetParameter(unit, id, scope, element, value, SmallOrAny(bytes, 2048)));
}

void EntryDriver::ScheduleParameters(FuzzBytes& bytes) {
  // Up to four events go out in a single call; with none, the count is zero.
  std::vector<AudioUnitParameterEvent> events(bytes.Below(5));
  for (AudioUnitParameterEvent& event : events) {
    event.scope = Scope(bytes);
    event.element = Element(bytes);
    event.parameter = SmallOrAny(bytes, 3);
    // The type is settled before the values, because it decides which member of the event's union
    // is filled.
    event.eventType = bytes.Byte() & 1 ? kParameterEvent_Ramped : kParameterEvent_Immediate;
    if (event.eventType == kParameterEvent_Ramped) {
      // A raw word cast to a signed start can be negative, as for a ramp that began before this
      // slice. The length can be zero, and the start and end values need not be finite.
      event.eventValues.ramp = {static_cast<SInt32>(SmallOrAny(bytes, 2048)),
                                SmallOrAny(bytes, 2048), ParameterValue(bytes),
                                ParameterValue(bytes)};
    } else {
      event.eventValues.immediate = {SmallOrAny(bytes, 2048), ParameterValue(bytes)};
    }
  }
  Expect(AudioUnitScheduleParameters(unit, events.data(), static_cast<UInt32>(events.size())));
}

void EntryDriver::ChooseInput(FuzzBytes& bytes) {
  // The bound must match the number of InputSignal values handled in SupplyInput. The choice stays
  // in force for all renders until this step runs again.
  signal = static_cast<InputSignal>(bytes.Below(7));
  constexpr OSStatus kStatuses[] = {noErr, kAudioUnitErr_NoConnection, kAudio_ParamError};
  inputStatus = kStatuses[bytes.Below(3)];
  inputFlags = bytes.Byte() & 1 ? kAudioUnitRenderAction_OutputIsSilence : 0;
}

void EntryDriver::Listeners(FuzzBytes& bytes, int which) {
  const AudioUnitPropertyID id = PropertyId(bytes);
  const AudioUnitPropertyListenerProc proc =
      bytes.Byte() == 1 ? nullptr : &EntryDriver::PropertyListener;
  const uint8_t options = bytes.Byte();
  void* userData = options & 1 ? nullptr : this;
  // One flag for the whole driver: the latest listener step decides how registrations made earlier
  // behave too.
  rewireWhenNotified = (options & 2) != 0;
  switch (which) {
    case 0:
      return Expect(AudioUnitAddPropertyListener(unit, id, proc, userData));
    case 1:
      // Removes by procedure alone, whereas the call below also has to match the user data, so a
      // listener added with null user data is not matched by one removed with `this`.
      return Expect(AudioUnitRemovePropertyListener(unit, id, proc));
    default:
      return Expect(AudioUnitRemovePropertyListenerWithUserData(unit, id, proc, userData));
  }
}

void EntryDriver::RenderNotifications(FuzzBytes& bytes, bool add) {
  const AURenderCallback proc = bytes.Byte() == 1 ? nullptr : &EntryDriver::RenderNotification;
  // Drawn separately for adding and removing, so a removal may name a pair that was never added.
  void* userData = bytes.Byte() & 1 ? nullptr : this;
  Expect(add ? AudioUnitAddRenderNotify(unit, proc, userData)
             : AudioUnitRemoveRenderNotify(unit, proc, userData));
}

// Can-do and version with any selector, and requests with selectors the
// entry does not know (which carry no arguments a host could get wrong).
void EntryDriver::OtherSelector(FuzzBytes& bytes) {
  const auto selector = static_cast<SInt16>(bytes.Word16());
  switch (bytes.Below(3)) {
    case 0: {
      const OSStatus canDo = CallComponentCanDo(unit, selector);
      QUELO_FUZZ_REQUIRE(canDo == 0 || canDo == 1);
      return;
    }
    case 1:
      // The expected version is fixed here, so raising the component's version means changing this
      // number as well.
      QUELO_FUZZ_REQUIRE(GetComponentVersion(unit) == 0x00010510);
      return;
    default:
      // The selector is called only when can-do denies it. A known one would expect arguments that
      // this call does not pass.
      if (CallComponentCanDo(unit, selector) == 0) {
        QUELO_FUZZ_REQUIRE(CallComponentSelector(unit, selector) == badComponentSelector);
      }
  }
}

// A slice into host buffers (or null buffers the unit fills in), through
// the entry or the direct render entry of property 5.
void EntryDriver::Render(FuzzBytes& bytes) {
  const UInt32 frames = FrameCount(bytes);
  const uint8_t shape = bytes.Byte();
  UInt32 buffers = 0;
  AudioStreamBasicDescription format{};
  UInt32 size = sizeof format;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                           &format, &size) == noErr) {
    buffers = format.mChannelsPerFrame;
  }
  // If the format query failed, the count is zero unless this draw replaces it. A count of 0 to 8
  // need not match the unit's channels, which the unit must answer with a status.
  if (shape & 1) buffers = bytes.Below(kMaxChannels + 1);  // maybe the wrong count
  const bool hostBuffers = (shape & 2) == 0;
  const UInt32 channelsPerBuffer = shape & 4 ? 1 + bytes.Below(2) : 1;
  // By default each buffer fits its slice exactly: 512 frames of 2 channels are 1024 samples, 4096
  // bytes. With bit 3 set the size is unrelated to the frame count, so buffers may be too small.
  const UInt32 samplesPerBuffer = shape & 8 ? bytes.Word16() : frames * channelsPerBuffer;

  // The extra element keeps the pointer valid when there are no buffers or no frames. The buffers
  // lie one after another, so a write past the end of one lands in the next.
  samples.assign(static_cast<size_t>(buffers) * samplesPerBuffer + 1, 0.0f);
  listStorage.assign(AudioBufferListSize(buffers), std::byte{0});
  auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
  list->mNumberBuffers = buffers;
  for (UInt32 i = 0; i < buffers; ++i) {
    list->mBuffers[i].mNumberChannels = channelsPerBuffer;
    // Null buffers state a size of zero; on success the unit must have supplied both the pointer
    // and the size, which ReadAll checks.
    list->mBuffers[i].mDataByteSize = hostBuffers ? samplesPerBuffer * sizeof(float) : 0;
    list->mBuffers[i].mData = hostBuffers ? samples.data() + i * samplesPerBuffer : nullptr;
  }
  AudioTimeStamp timeStamp{};
  // Drawn anew for each slice, so time jumps forwards and backwards between renders.
  timeStamp.mSampleTime = bytes.Word16();
  timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = bytes.Byte() & 1 ? kAudioUnitRenderAction_OutputIsSilence : 0;
  const UInt32 bus = SmallOrAny(bytes, 2);

  OSStatus status;
  void* fastRender = nullptr;
  UInt32 entrySize = sizeof fastRender;
  // The element argument carries the selector whose direct entry is wanted. If the unit offers
  // none, the slice goes through the ordinary call instead.
  if (shape & 16 &&
      AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                           kAudioUnitRenderSelect, &fastRender, &entrySize) == noErr) {
    status = reinterpret_cast<AudioUnitRenderProc>(fastRender)(
        GetComponentInstanceStorage(unit), shape & 32 ? nullptr : &flags, &timeStamp, bus, frames,
        list);
  } else {
    status = AudioUnitRender(unit, shape & 32 ? nullptr : &flags, &timeStamp, bus, frames, list);
  }
  Expect(status);
  // After an error the list may still hold null pointers, so it is read only on success.
  if (status == noErr) ReadAll(*list, frames);
}

OSStatus EntryDriver::SupplyInput(void* driver, AudioUnitRenderActionFlags* flags,
                                  const AudioTimeStamp*, UInt32, UInt32 frames,
                                  AudioBufferList* data) {
  auto& self = *static_cast<EntryDriver*>(driver);
  *flags |= self.inputFlags;
  for (UInt32 i = 0; i < data->mNumberBuffers; ++i) {
    AudioBuffer& buffer = data->mBuffers[i];
    // There is nowhere to write when the caller passed no memory; the buffer is left as it is.
    if (buffer.mData == nullptr) continue;
    auto* out = static_cast<float*>(buffer.mData);
    const UInt32 count = std::min<UInt32>(frames * buffer.mNumberChannels,
                                          buffer.mDataByteSize / sizeof(float));
    for (UInt32 s = 0; s < count; ++s) {
      // Advances for each sample whatever the signal, and is kept between calls, so noise
      // continues from slice to slice and repeats for the same sequence of steps.
      self.noiseState = self.noiseState * 1664525u + 1013904223u;
      // The upper 24 bits of a 32-bit state are scaled to [-1, 1): 0 gives -1, 8388608 gives 0 and
      // 16777215 just under 1. A float holds 24 bits exactly, so 1 is not reached by rounding.
      const float noise = static_cast<float>(self.noiseState >> 8) / 8388608.0f - 1.0f;
      switch (self.signal) {
        case InputSignal::kSilence: out[s] = 0.0f; break;
        case InputSignal::kNoise: out[s] = noise; break;
        // Samples 0 to 49 are -1 and 50 to 99 are 1; the pattern restarts with each buffer.
        case InputSignal::kSquare: out[s] = (s / 50) % 2 ? 1.0f : -1.0f; break;
        case InputSignal::kNaN: out[s] = s % 7 ? noise : kNan; break;
        // Every fifth sample is infinite with alternating sign: negative at 0, positive at 5,
        // negative at 10.
        case InputSignal::kInfinity: out[s] = s % 5 ? noise : (s % 2 ? kInfinity : -kInfinity); break;
        case InputSignal::kDenormal: out[s] = noise * 1e-39f; break;
        // Near the largest single-precision value, about 3.4e38, so adding two such samples can
        // overflow.
        case InputSignal::kHuge: out[s] = noise * 3e38f; break;
      }
    }
  }
  // Returned after the buffers are filled, so an error status can come with samples already
  // written.
  return self.inputStatus;
}

OSStatus EntryDriver::RenderNotification(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                         UInt32, UInt32, AudioBufferList*) {
  // Uses none of its arguments, so registering it with null user data needs no check.
  return noErr;
}

// Hosts change their listeners from inside a notification (never on the
// render thread, which notifies only the last render error).
void EntryDriver::PropertyListener(void* driver, AudioUnit unit, AudioUnitPropertyID id,
                                   AudioUnitScope, AudioUnitElement) {
  auto* self = static_cast<EntryDriver*>(driver);
  // The driver is null when the listener was registered without user data.
  if (self == nullptr || !self->rewireWhenNotified || id == kAudioUnitProperty_LastRenderError) return;
  // Moves this registration from `id` to the id after it while the unit is still notifying, so the
  // unit's listener list changes during its own walk. The removal must name the same procedure and
  // user data as the registration.
  Expect(AudioUnitRemovePropertyListenerWithUserData(unit, id, &EntryDriver::PropertyListener, driver));
  Expect(AudioUnitAddPropertyListener(unit, id + 1, &EntryDriver::PropertyListener, driver));
}

}  // namespace quelo::fuzz
