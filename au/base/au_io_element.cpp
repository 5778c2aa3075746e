/*
 * Decides which stream formats are acceptable and ties an element's sample memory to its format.
 * The format comes first: AllocateBuffers takes its channel count from it.
 */
#include "au/base/au_io_element.h"

#include <cmath>

namespace quelo {

namespace {
constexpr AudioFormatFlags kRequiredFlags =
    kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsNonInterleaved;
// Packed says nothing for 32 bits in 32; any other flag changes the layout.
constexpr AudioFormatFlags kIgnoredFlags = kAudioFormatFlagIsPacked;
}  // namespace

bool IsValidStreamFormat(const AudioStreamBasicDescription& format) {
  // Non-interleaved buffers hold one channel each, so a frame is 4 bytes for stereo as for mono.
  // The finite test rejects infinity, which the test for a positive rate would let through.
  return format.mFormatID == kAudioFormatLinearPCM &&
         (format.mFormatFlags & ~kIgnoredFlags) == kRequiredFlags &&
         format.mBitsPerChannel == 32 && format.mBytesPerFrame == sizeof(Float32) &&
         format.mBytesPerPacket == sizeof(Float32) && format.mFramesPerPacket == 1 &&
         format.mChannelsPerFrame >= 1 && std::isfinite(format.mSampleRate) &&
         format.mSampleRate > 0.0;
}

AUIOElement::AUIOElement(AUBase& unit)
    : AUElement(unit), streamFormat(::CanonicalStreamFormat(44100.0, 2)) {}

void AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
  streamFormat = format;
}

void AUIOElement::AllocateBuffers(UInt32 maxFrames) {
  // The count is read at this moment; a later SetStreamFormat does not resize the buffers.
  buffers.Allocate(NumberChannels(), maxFrames);
}

void AUIOElement::DeallocateBuffers() { buffers.Deallocate(); }

}  // namespace quelo
