// Elements of the input and output scopes: an AUElement with a stream
// format and the sample memory rendering uses.
//
// Formats: 32-bit native-endian float, non-interleaved, any positive rate
// and 1 or more channels (IsValidStreamFormat). Buffers are allocated at
// initialise for the format's channel count and the unit's maximum slice.
#pragma once

#include "au/base/au_buffer_list.h"
#include "au/base/au_element.h"

namespace quelo {

// Accepts the canonical stream (CanonicalStreamFormat) at any positive
// finite rate and channel count.
bool IsValidStreamFormat(const AudioStreamBasicDescription& format);

class AUIOElement : public AUElement {
 public:
  explicit AUIOElement(AUBase& audioUnit);

  const AudioStreamBasicDescription& GetStreamFormat() const { return streamFormat; }
  // Takes the format as it is; callers validate it first.
  virtual void SetStreamFormat(const AudioStreamBasicDescription& format);
  UInt32 NumberChannels() const { return streamFormat.mChannelsPerFrame; }

  void AllocateBuffers(UInt32 maxFrames);
  void DeallocateBuffers();
  // False for an element made after the initialise (a restored state may
  // name elements the unit did not have); it cannot be rendered.
  bool HasBuffers() const { return buffers.IsAllocated(); }

  // The list rendering reads or writes (real-time safe).
  AudioBufferList& GetBufferList() const { return buffers.GetBufferList(); }
  AudioBufferList& PrepareBuffer(UInt32 frames) { return buffers.PrepareBuffer(frames); }

 private:
  AudioStreamBasicDescription streamFormat;
  AUBufferList buffers;
};

}  // namespace quelo
