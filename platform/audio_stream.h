// Stream formats, buffer lists and time stamps: how audio travels between a
// host and a unit. Layouts follow the platform's records (natural alignment).
#pragma once

#include <cstddef>

#include "platform/mac_types.h"

typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

inline constexpr AudioFormatID kAudioFormatLinearPCM = FourCharCodeOf("lpcm");

inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeEndian = kAudioFormatFlagIsBigEndian;
#else
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeEndian = 0;
#endif
inline constexpr AudioFormatFlags kAudioFormatFlagsNativeFloatPacked =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked;

// 40 bytes.
struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// The stream every unit here speaks, and every host sets: 32-bit native
// float, non-interleaved, one buffer per channel.
constexpr AudioStreamBasicDescription CanonicalStreamFormat(Float64 sampleRate, UInt32 channels) {
  AudioStreamBasicDescription format{};
  format.mSampleRate = sampleRate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
  format.mBytesPerPacket = sizeof(Float32);
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = sizeof(Float32);
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 32;
  return format;
}

struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
};

// A variable-length record: mNumberBuffers buffers follow the count. Storage
// for n buffers is AudioBufferListSize(n) bytes.
struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};

constexpr std::size_t AudioBufferListSize(UInt32 bufferCount) {
  return offsetof(AudioBufferList, mBuffers) +
         sizeof(AudioBuffer) * (bufferCount == 0 ? 1 : bufferCount);
}

typedef UInt32 AudioTimeStampFlags;
inline constexpr AudioTimeStampFlags kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr AudioTimeStampFlags kAudioTimeStampHostTimeValid = 1u << 1;
inline constexpr AudioTimeStampFlags kAudioTimeStampRateScalarValid = 1u << 2;

// The platform's record also carries word-clock and SMPTE times; nothing
// here reads them, so they are left out.
struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  AudioTimeStampFlags mFlags;
  UInt32 mReserved;
};
