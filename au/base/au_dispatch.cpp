/*
 * Turns a component request, which is a selector plus an untyped parameter block, into a typed
 * call on the unit and hands back the result. DispatchComponentRequest rejects a null unit and
 * runs Dispatch under a catch-all; Dispatch reads the arguments by index and calls the unit
 * directly or through a helper that first checks pointers and sizes. The fast entry points reach
 * the same unit methods without a parameter block, and both render routes meet in RenderRequest.
 * No state is kept here between calls, and a close request ends the unit's life.
 */
#include "au/base/au_dispatch.h"

#include <cstring>
#include <vector>

#include "au/base/au_base.h"
#include "au/base/au_status.h"

namespace quelo {

namespace {

template <typename T>
T Arg(const ComponentParameters& params, int index) {
  return ComponentArgument<T>(params, index);
}

// The unit answers into locals, so a failed query leaves the caller's variables untouched. Either
// out pointer may be null when the caller wants just the other answer.
OSStatus GetPropertyInfoRequest(AUBase& unit, const ComponentParameters& params) {
  UInt32 size = 0;
  Boolean writable = false;
  const OSStatus status =
      unit.DispatchGetPropertyInfo(Arg<UInt32>(params, 0), Arg<UInt32>(params, 1),
                                   Arg<UInt32>(params, 2), size, writable);
  if (status != noErr) return status;
  if (auto* outSize = Arg<UInt32*>(params, 3)) *outSize = size;
  if (auto* outWritable = Arg<Boolean*>(params, 4)) *outWritable = writable;
  return noErr;
}

// Size query first; a caller's buffer smaller than the value receives its
// first bytes from a full-size copy and keeps its size.
OSStatus GetPropertyRequest(AUBase& unit, const ComponentParameters& params) {
  const auto id = Arg<UInt32>(params, 0);
  const auto scope = Arg<UInt32>(params, 1);
  const auto element = Arg<UInt32>(params, 2);
  auto* outData = Arg<void*>(params, 3);
  auto* ioSize = Arg<UInt32*>(params, 4);
  // Required even for a size query, because it carries the buffer's capacity in and the byte count
  // out.
  if (!ioSize) return kAudio_ParamError;

  UInt32 size = 0;
  Boolean writable = false;
  const OSStatus info = unit.DispatchGetPropertyInfo(id, scope, element, size, writable);
  if (info != noErr) return info;
  // Without a buffer this is a size query: the value is not read, and whatever *ioSize held is
  // replaced by the full size.
  if (!outData) {
    *ioSize = size;
    return noErr;
  }
  if (*ioSize == 0) return kAudio_ParamError;

  OSStatus status;
  // DispatchGetProperty is not told a capacity, so it must get room for the full value. With a
  // 40-byte value and *ioSize of 8, the unit fills the 40-byte vector, 8 bytes are copied out and
  // *ioSize stays 8.
  if (*ioSize < size) {
    std::vector<char> whole(size);
    status = unit.DispatchGetProperty(id, scope, element, whole.data());
    if (status == noErr) {
      std::memcpy(outData, whole.data(), *ioSize);
      // References lying beyond the copied bytes never reach the caller, so the unit gets the
      // whole value and both sizes to deal with them. This has to happen before the vector goes
      // out of scope.
      unit.ReleaseUndeliveredReferences(id, whole.data(), size, *ioSize);
    }
  } else {
    status = unit.DispatchGetProperty(id, scope, element, outData);
    // A roomier buffer is fine: a 4-byte value read into 16 bytes reports 4.
    if (status == noErr) *ioSize = size;
  }
  // A read that returns an error reports zero bytes, so the buffer is not mistaken for a value.
  // Errors from the info query above return earlier and leave *ioSize as it was.
  if (status != noErr) *ioSize = 0;
  return status;
}

OSStatus SetPropertyRequest(AUBase& unit, const ComponentParameters& params) {
  const auto id = Arg<UInt32>(params, 0);
  const auto scope = Arg<UInt32>(params, 1);
  const auto element = Arg<UInt32>(params, 2);
  const auto* data = Arg<const void*>(params, 3);
  const auto size = Arg<UInt32>(params, 4);
  // Pointer and size must agree: both given sets the value, both absent removes it, and a mix such
  // as null data with size 4 is a parameter error.
  if (data && size > 0) return unit.DispatchSetProperty(id, scope, element, data, size);
  if (!data && size == 0) return unit.DispatchRemovePropertyValue(id, scope, element);
  return kAudio_ParamError;
}

OSStatus RenderRequest(AUBase& unit, AudioUnitRenderActionFlags* flags,
                       const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                       AudioBufferList* ioData) {
  if (!timeStamp || !ioData) return kAudio_ParamError;
  AudioUnitRenderActionFlags localFlags = 0;
  // Both branches are lvalues of one type, so the expression names the caller's own flags rather
  // than a copy. With null flags the render starts from 0 and its resulting flags are dropped.
  return unit.DoRender(flags ? *flags : localFlags, *timeStamp, bus, frames, *ioData);
}

OSStatus Close(AUBase* unit) {
  // Runs before the delete, while the object still has its full derived type; inside the base
  // destructor, virtual calls no longer reach derived overrides. The unit must not be touched
  // after this function.
  unit->PreDestructor();
  delete unit;
  return noErr;
}

OSStatus Dispatch(ComponentParameters& params, AUBase& unit) {
  switch (params.what) {
    case kComponentCloseSelect:
      return Close(&unit);
    case kComponentCanDoSelect:
      // The result here is an answer, 1 or 0, not a status; the version request below likewise
      // returns its number this way.
      return ComponentCanDo(Arg<SInt16>(params, 0)) ? 1 : 0;
    case kComponentVersionSelect:
      return unit.Version();
    case kAudioUnitInitializeSelect:
      return unit.DoInitialize();
    case kAudioUnitUninitializeSelect:
      return unit.DoCleanup();
    case kAudioUnitGetPropertyInfoSelect:
      return GetPropertyInfoRequest(unit, params);
    case kAudioUnitGetPropertySelect:
      return GetPropertyRequest(unit, params);
    case kAudioUnitSetPropertySelect:
      return SetPropertyRequest(unit, params);
    case kAudioUnitGetParameterSelect: {
      auto* outValue = Arg<AudioUnitParameterValue*>(params, 3);
      // Checked here because GetParameter takes a reference and could not detect a null.
      if (!outValue) return kAudio_ParamError;
      return unit.GetParameter(Arg<UInt32>(params, 0), Arg<UInt32>(params, 1),
                               Arg<UInt32>(params, 2), *outValue);
    }
    case kAudioUnitSetParameterSelect:
      return unit.SetParameter(Arg<UInt32>(params, 0), Arg<UInt32>(params, 1),
                               Arg<UInt32>(params, 2), Arg<Float32>(params, 3),
                               Arg<UInt32>(params, 4));
    case kAudioUnitResetSelect:
      return unit.DoReset(Arg<UInt32>(params, 0), Arg<UInt32>(params, 1));
    case kAudioUnitAddPropertyListenerSelect:
      return unit.AddPropertyListener(Arg<UInt32>(params, 0),
                                      Arg<AudioUnitPropertyListenerProc>(params, 1),
                                      Arg<void*>(params, 2));
    case kAudioUnitRemovePropertyListenerSelect:
      // This request carries no user data, so it passes null and false; the variant below passes
      // its user data and true, which is how the unit tells the two apart.
      return unit.RemovePropertyListener(Arg<UInt32>(params, 0),
                                         Arg<AudioUnitPropertyListenerProc>(params, 1), nullptr,
                                         false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
      return unit.RemovePropertyListener(Arg<UInt32>(params, 0),
                                         Arg<AudioUnitPropertyListenerProc>(params, 1),
                                         Arg<void*>(params, 2), true);
    case kAudioUnitRenderSelect:
      return RenderRequest(unit, Arg<AudioUnitRenderActionFlags*>(params, 0),
                           Arg<const AudioTimeStamp*>(params, 1), Arg<UInt32>(params, 2),
                           Arg<UInt32>(params, 3), Arg<AudioBufferList*>(params, 4));
    case kAudioUnitAddRenderNotifySelect:
      return unit.AddRenderNotification(Arg<AURenderCallback>(params, 0), Arg<void*>(params, 1));
    case kAudioUnitRemoveRenderNotifySelect:
      return unit.RemoveRenderNotification(Arg<AURenderCallback>(params, 0),
                                           Arg<void*>(params, 1));
    case kAudioUnitScheduleParametersSelect:
      return unit.ScheduleParameters(Arg<const AudioUnitParameterEvent*>(params, 0),
                                     Arg<UInt32>(params, 1));
    default:
      return badComponentSelector;
  }
}

}  // namespace

// Compares selector numbers, so the ranges must be kept in step with the cases in Dispatch: a new
// case outside them would be answered yet reported as unsupported. The standard component
// selectors are negative, from version at -4 up to open at -1, which is why version is the lower
// bound.
bool ComponentCanDo(SInt16 selector) {
  return (selector >= kComponentVersionSelect && selector <= kComponentOpenSelect) ||
         (selector >= kAudioUnitInitializeSelect && selector <= kAudioUnitSetParameterSelect) ||
         (selector >= kAudioUnitResetSelect && selector <= kAudioUnitRemovePropertyListenerSelect) ||
         (selector >= kAudioUnitRenderSelect &&
          selector <= kAudioUnitRemovePropertyListenerWithUserDataSelect);
}

OSStatus DispatchComponentRequest(ComponentParameters& params, AUBase* unit) noexcept {
  if (!unit) return kAudio_ParamError;
  try {
    return Dispatch(params, *unit);
  } catch (...) {
    // Has to be called inside the handler, where the exception is still current. The function is
    // noexcept, so an exception that got past this point would terminate the process.
    return StatusFromCurrentException();
  }
}

// The cast from void* adjusts no addresses, so `storage` must have been made from an AUBase
// pointer, not directly from a pointer to a derived class.
OSStatus FastDispatchGetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue* outValue) {
  if (!storage || !outValue) return kAudio_ParamError;
  try {
    return static_cast<AUBase*>(storage)->GetParameter(id, scope, element, *outValue);
  } catch (...) {
    return StatusFromCurrentException();
  }
}

OSStatus FastDispatchSetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  UInt32 bufferOffsetInFrames) {
  // Scope, element and frame offset are passed on unchecked; judging them is left to the unit.
  if (!storage) return kAudio_ParamError;
  try {
    return static_cast<AUBase*>(storage)->SetParameter(id, scope, element, value,
                                                       bufferOffsetInFrames);
  } catch (...) {
    return StatusFromCurrentException();
  }
}

OSStatus FastDispatchRender(void* storage, AudioUnitRenderActionFlags* ioActionFlags,
                            const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                            AudioBufferList* ioData) {
  if (!storage) return kAudio_ParamError;
  // Shares the selector route's rules: a null time stamp or buffer list gives a parameter error,
  // and null flags are accepted.
  return RenderRequest(*static_cast<AUBase*>(storage), ioActionFlags, timeStamp, outputBus, frames,
                       ioData);
}

}  // namespace quelo
