// The sample memory of one input or output element: one buffer of
// maxFrames floats per channel, and the AudioBufferList that points at it
// (or, after a render callback or an in-place hand-over, elsewhere).
//
// Allocate and Deallocate allocate/free (initialise and uninitialise only);
// every other call is real-time safe.
#pragma once

#include <memory>

#include "platform/audio_stream.h"

namespace quelo {

class AUBufferList {
 public:
  // Room for `channels` non-interleaved buffers of `maxFrames` samples.
  void Allocate(UInt32 channels, UInt32 maxFrames);
  void Deallocate();
  bool IsAllocated() const { return list != nullptr; }

  // Points every buffer at its own memory, sized for `frames` (at most the
  // allocated maxFrames), and returns the list.
  AudioBufferList& PrepareBuffer(UInt32 frames);
  // The list as it stands now (a render callback may have re-pointed it).
  AudioBufferList& GetBufferList() const { return *list; }

  UInt32 ChannelCount() const { return channels; }

  // Sets the first `frames` samples of every buffer of `target` to zero.
  static void ZeroBuffer(AudioBufferList& target, UInt32 frames);
  // Copies `frames` samples of each buffer of `source` into `target`;
  // buffers that are already the same memory are left alone.
  static void Copy(const AudioBufferList& source, AudioBufferList& target, UInt32 frames);

 private:
  UInt32 channels = 0;
  UInt32 capacityFrames = 0;
  std::unique_ptr<float[]> samples;
  std::unique_ptr<std::byte[]> listStorage;
  AudioBufferList* list = nullptr;
};

}  // namespace quelo
