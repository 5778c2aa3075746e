// Status codes of the Audio Unit and Component Manager requests. Every
// request returns a signed 32-bit status; 0 is success.
#pragma once

#include "platform/mac_types.h"

inline constexpr OSStatus kAudio_UnimplementedError = -4;
inline constexpr OSStatus kAudio_ParamError = -50;
inline constexpr OSStatus kAudio_MemFullError = -108;

// The codes are distinct but not one unbroken run (-10875 is absent, for example), so compare
// against the named constants instead of testing a numeric range.
inline constexpr OSStatus kAudioUnitErr_InvalidProperty = -10879;
inline constexpr OSStatus kAudioUnitErr_InvalidParameter = -10878;
inline constexpr OSStatus kAudioUnitErr_InvalidElement = -10877;
inline constexpr OSStatus kAudioUnitErr_NoConnection = -10876;
inline constexpr OSStatus kAudioUnitErr_TooManyFramesToProcess = -10874;
inline constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10868;
inline constexpr OSStatus kAudioUnitErr_Uninitialized = -10867;
inline constexpr OSStatus kAudioUnitErr_InvalidScope = -10866;
inline constexpr OSStatus kAudioUnitErr_PropertyNotWritable = -10865;
inline constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10851;

// Component Manager results.
inline constexpr OSErr invalidComponentID = -3000;
// The literal lies above the largest signed 32-bit value, hence the unsigned suffix and the cast.
// As an OSStatus it is -2147450879, negative like the other failures, and badComponentSelector
// follows as -2147450878.
inline constexpr OSStatus badComponentInstance = static_cast<OSStatus>(0x80008001u);
inline constexpr OSStatus badComponentSelector = static_cast<OSStatus>(0x80008002u);
