/*
 * Turns each typed Audio Unit call into one CallComponentSelector call: the unit, the selector
 * constant, then the request's own arguments. Nothing is checked, converted, copied or kept on the
 * way, so pointers reach the unit as the caller gave them and its status comes straight back. What
 * follows a selector must agree in order and type with what the unit's entry reads for that
 * selector, so a change here needs the same change there.
 */
#include "platform/audio_unit_host.h"

OSStatus AudioUnitInitialize(AudioUnit unit) {
  return CallComponentSelector(unit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
  return CallComponentSelector(unit, kAudioUnitUninitializeSelect);
}

// Returns a size and a writable flag but no value, so a host can size its buffer before
// AudioUnitGetProperty.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize,
                                  Boolean* outWritable) {
  return CallComponentSelector(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element,
                               outDataSize, outWritable);
}

// The size travels as a pointer because it works both ways: the room in outData on entry, the
// bytes written on return.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
  return CallComponentSelector(unit, kAudioUnitGetPropertySelect, id, scope, element, outData,
                               ioDataSize);
}

// Here the size goes by value, as the unit has nothing to report back. The void pointer carries no
// type; only id tells what inData points to.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
  return CallComponentSelector(unit, kAudioUnitSetPropertySelect, id, scope, element, inData,
                               inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
  return CallComponentSelector(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

// The value sits between integer arguments as a Float32, and the frame offset comes last, counted
// from the start of the next render buffer.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 inBufferOffsetInFrames) {
  return CallComponentSelector(unit, kAudioUnitSetParameterSelect, id, scope, element, value,
                               inBufferOffsetInFrames);
}

// Passes the caller's array itself, so eventCount must not exceed its real length.
OSStatus AudioUnitScheduleParameters(AudioUnit unit, const AudioUnitParameterEvent* events,
                                     UInt32 eventCount) {
  return CallComponentSelector(unit, kAudioUnitScheduleParametersSelect, events, eventCount);
}

// Flags and buffer list are passed by pointer, so what the unit writes there is seen directly by
// the caller.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData) {
  return CallComponentSelector(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                               inOutputBusNumber, inNumberFrames, ioData);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
  return CallComponentSelector(unit, kAudioUnitResetSelect, scope, element);
}

// Takes no scope or element: a listener covers the whole property id and learns both from its own
// arguments when called.
OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                      AudioUnitPropertyListenerProc proc, void* userData) {
  return CallComponentSelector(unit, kAudioUnitAddPropertyListenerSelect, id, proc, userData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc) {
  return CallComponentSelector(unit, kAudioUnitRemovePropertyListenerSelect, id, proc);
}

// Its own selector carries the extra userData, which lets one registration go while others with
// the same proc stay.
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit unit, AudioUnitPropertyID id,
                                                     AudioUnitPropertyListenerProc proc,
                                                     void* userData) {
  return CallComponentSelector(unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc,
                               userData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
  return CallComponentSelector(unit, kAudioUnitAddRenderNotifySelect, proc, userData);
}

// Needs the userData as well as the proc, since together they name the registration made by
// AudioUnitAddRenderNotify.
OSStatus AudioUnitRemoveRenderNotify(AudioUnit unit, AURenderCallback proc, void* userData) {
  return CallComponentSelector(unit, kAudioUnitRemoveRenderNotifySelect, proc, userData);
}
