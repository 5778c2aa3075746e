/*
 * Keeps one block of float samples, split into a mono run per channel, and a buffer list whose
 * entries point into it. Allocate must come before PrepareBuffer, which re-aims and sizes those
 * entries for each slice. ZeroBuffer and Copy use no members and work on whatever lists they are
 * given.
 */
#include "au/base/au_buffer_list.h"

#include <algorithm>
#include <cstring>

namespace quelo {

void AUBufferList::Allocate(UInt32 channelCount, UInt32 maxFrames) {
  Deallocate();
  samples = std::make_unique<float[]>(static_cast<std::size_t>(channelCount) * maxFrames);
  listStorage = std::make_unique<std::byte[]>(AudioBufferListSize(channelCount));
  list = reinterpret_cast<AudioBufferList*>(listStorage.get());
  list->mNumberBuffers = channelCount;
  channels = channelCount;
  capacityFrames = maxFrames;
  PrepareBuffer(maxFrames);
}

void AUBufferList::Deallocate() {
  list = nullptr;
  listStorage.reset();
  samples.reset();
  channels = 0;
  capacityFrames = 0;
}

// Runs are spaced by capacity, not by frames: with capacity 512 and 128 frames, channel 1 still
// starts at sample 512 and reports 512 bytes. Larger requests are clamped to capacity.
AudioBufferList& AUBufferList::PrepareBuffer(UInt32 frames) {
  frames = std::min(frames, capacityFrames);
  for (UInt32 i = 0; i < channels; ++i) {
    AudioBuffer& buffer = list->mBuffers[i];
    buffer.mNumberChannels = 1;
    buffer.mDataByteSize = frames * sizeof(float);
    buffer.mData = samples.get() + static_cast<std::size_t>(i) * capacityFrames;
  }
  return *list;
}

void AUBufferList::ZeroBuffer(AudioBufferList& target, UInt32 frames) {
  for (UInt32 i = 0; i < target.mNumberBuffers; ++i) {
    AudioBuffer& buffer = target.mBuffers[i];
    if (buffer.mData) std::memset(buffer.mData, 0, frames * buffer.mNumberChannels * sizeof(float));
  }
}

void AUBufferList::Copy(const AudioBufferList& source, AudioBufferList& target, UInt32 frames) {
  const UInt32 count = std::min(source.mNumberBuffers, target.mNumberBuffers);
  for (UInt32 i = 0; i < count; ++i) {
    const AudioBuffer& from = source.mBuffers[i];
    AudioBuffer& to = target.mBuffers[i];
    const std::size_t bytes = frames * from.mNumberChannels * sizeof(float);
    // Shared or null pointers skip the move, yet the size below is still set. The target's room is
    // not checked here.
    if (from.mData != to.mData && from.mData && to.mData) std::memmove(to.mData, from.mData, bytes);
    to.mDataByteSize = static_cast<UInt32>(bytes);
  }
}

}  // namespace quelo
