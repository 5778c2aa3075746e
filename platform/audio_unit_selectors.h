// Selectors of the Audio Unit requests, as the component entry receives
// them, and the direct entry points that property 5 (fast dispatch) hands
// out for selectors 6, 7 and 14. A direct entry point takes the unit object
// (the instance's storage) in place of the instance.
#pragma once

#include "platform/audio_unit_properties.h"

inline constexpr SInt16 kAudioUnitInitializeSelect = 1;
inline constexpr SInt16 kAudioUnitUninitializeSelect = 2;
inline constexpr SInt16 kAudioUnitGetPropertyInfoSelect = 3;
inline constexpr SInt16 kAudioUnitGetPropertySelect = 4;
inline constexpr SInt16 kAudioUnitSetPropertySelect = 5;
inline constexpr SInt16 kAudioUnitGetParameterSelect = 6;
inline constexpr SInt16 kAudioUnitSetParameterSelect = 7;
inline constexpr SInt16 kAudioUnitResetSelect = 9;
inline constexpr SInt16 kAudioUnitAddPropertyListenerSelect = 10;
inline constexpr SInt16 kAudioUnitRemovePropertyListenerSelect = 11;
inline constexpr SInt16 kAudioUnitRenderSelect = 14;
inline constexpr SInt16 kAudioUnitAddRenderNotifySelect = 15;
inline constexpr SInt16 kAudioUnitRemoveRenderNotifySelect = 16;
inline constexpr SInt16 kAudioUnitScheduleParametersSelect = 17;
inline constexpr SInt16 kAudioUnitRemovePropertyListenerWithUserDataSelect = 18;

typedef OSStatus (*AudioUnitGetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue* outValue);
typedef OSStatus (*AudioUnitSetParameterProc)(void* inComponentStorage, AudioUnitParameterID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement,
                                              AudioUnitParameterValue inValue,
                                              UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitRenderProc)(void* inComponentStorage,
                                        AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);
