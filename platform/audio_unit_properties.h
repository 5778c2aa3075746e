// Audio Unit scopes, property ids and the records that properties, the
// render callback and parameter scheduling exchange. Layouts follow the
// platform's records with natural alignment.
#pragma once

#include "platform/audio_stream.h"
#include "platform/cf/cf_string.h"
#include "platform/component_manager.h"

// A plain alias, so a ComponentInstance passes as an AudioUnit without a cast, and the compiler
// cannot tell the two apart.
typedef ComponentInstance AudioUnit;
// This and the next three are all UInt32, so swapping an id, scope or element in a call still
// compiles.
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;

inline constexpr AudioUnitScope kAudioUnitScope_Global = 0;
inline constexpr AudioUnitScope kAudioUnitScope_Input = 1;
inline constexpr AudioUnitScope kAudioUnitScope_Output = 2;
inline constexpr AudioUnitScope kAudioUnitScope_Group = 3;
inline constexpr AudioUnitScope kAudioUnitScope_Part = 4;
// Scopes run from 0 to 4 without a gap, so scope < 5 accepts exactly those above, and an array of
// this size can be indexed by scope.
inline constexpr UInt32 kAudioUnitScopeCount = 5;

// The ids are the platform's own numbers, which explains gaps such as 7, 9 and 10. Hosts and units
// exchange the raw number, so they must not be renumbered.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ClassInfo = 0;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MakeConnection = 1;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SampleRate = 2;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterList = 3;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterInfo = 4;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_FastDispatch = 5;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_CPULoad = 6;
// The value is an AudioStreamBasicDescription, such as CanonicalStreamFormat builds.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementCount = 11;
// Given in seconds as a Float64, not in frames: 2048 frames at 48000 Hz are about 0.0427.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SupportedNumChannels = 13;
// The most frames one render call may ask for; units size their buffers by it.
inline constexpr AudioUnitPropertyID kAudioUnitProperty_MaximumFramesPerSlice = 14;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ParameterValueStrings = 16;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_GetUIComponentList = 18;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_TailTime = 20;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_BypassEffect = 21;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_LastRenderError = 22;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_FactoryPresets = 24;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_RenderQuality = 26;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_InPlaceProcessing = 29;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_ElementName = 30;
inline constexpr AudioUnitPropertyID kAudioUnitProperty_PresentPreset = 36;

// --- Rendering ------------------------------------------------------------

typedef UInt32 AudioUnitRenderActionFlags;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PreRender = 1u << 2;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRender = 1u << 3;
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_OutputIsSilence = 1u << 4;
// Accompanies PostRender when the render failed, so a notification then sees 8 + 256 = 264. Test
// single bits rather than compare the whole word.
inline constexpr AudioUnitRenderActionFlags kAudioUnitRenderAction_PostRenderError = 1u << 8;

// Supplies input (as a render callback) or observes renders (as a render
// notification): user data, action flags, time stamp, bus, frames, buffers.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  // Handed back unchanged as inRefCon, so what it points to must outlive the callback's
  // installation.
  void* inputProcRefCon;
};

// Property 1: the input comes from another unit's output.
struct AudioUnitConnection {
  AudioUnit sourceAudioUnit;
  UInt32 sourceOutputNumber;
  // An input bus of the unit that receives this property, whereas sourceOutputNumber counts the
  // other unit's output buses.
  UInt32 destInputNumber;
};

// Property 13: one supported channel configuration.
struct AUChannelInfo {
  // Signed because negative counts are wildcards: {2, 2} means stereo only, {-1, -1} any count as
  // long as input and output match.
  SInt16 inChannels;
  SInt16 outChannels;
};

// --- Parameters -----------------------------------------------------------

typedef UInt32 AudioUnitParameterUnit;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Indexed = 1;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Hertz = 8;
inline constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_LinearGain = 14;

typedef UInt32 AudioUnitParameterOptions;
// Tells the receiver of the record that it must release cfNameString; without this flag the string
// is not its to release.
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_CFNameRelease = 1u << 4;
// cfNameString may be read only when this is set; otherwise the name is in the char array.
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_HasCFNameString = 1u << 27;
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 1u << 30;
// The unsigned 1u matters here, as bit 31 does not fit a signed int. Readable and writable
// together give 0xC0000000.
inline constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 1u << 31;

// Property 4: 104 bytes.
struct AudioUnitParameterInfo {
  // Holds at most 51 bytes of text and the terminating zero.
  char name[52];
  CFStringRef unitName;
  UInt32 clumpID;
  CFStringRef cfNameString;
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
  AudioUnitParameterOptions flags;
};
// With 8-byte pointers: name ends at 52 and is padded to 56, unitName ends at 64, clumpID at 68 is
// padded to 72, cfNameString ends at 80, four 4-byte fields lead to flags at 96, and 100 is padded
// to 104. A build with 4-byte pointers stops here.
static_assert(sizeof(AudioUnitParameterInfo) == 104);
static_assert(offsetof(AudioUnitParameterInfo, cfNameString) == 72);
static_assert(offsetof(AudioUnitParameterInfo, flags) == 96);

// Selector 17: a change of one parameter within the next render slice.
typedef UInt32 AUParameterEventType;
inline constexpr AUParameterEventType kParameterEvent_Immediate = 1;
inline constexpr AUParameterEventType kParameterEvent_Ramped = 2;

struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  // Selects the union member to read: ramp for kParameterEvent_Ramped, immediate for
  // kParameterEvent_Immediate. The two overlap, so value shares its bytes with durationInFrames.
  AUParameterEventType eventType;
  union {
    struct {
      // Signed, so a ramp can have begun before this slice: with -64 and a duration of 256, frame
      // 0 is already a quarter of the way from startValue to endValue.
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
};

// --- Presets and listeners ------------------------------------------------

// Property 36: 16 bytes.
struct AUPreset {
  // Zero and above number the factory presets; a negative number marks a user preset, known by its
  // name.
  SInt32 presetNumber;
  CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 16);

// Reports which property changed but not its new value; a listener that needs it asks inUnit
// through AudioUnitGetProperty.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit,
                                              AudioUnitPropertyID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement);
