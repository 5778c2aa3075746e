// One channel's processing in an N-to-N effect. The effect makes one
// kernel per output channel when it is initialised, owns it through its
// kernel list, and deletes it on uninitialise or destruction.
//
// Process and Reset run on the render thread within one render request
// (Reset also on the host's reset and bypass calls) and must be real-time
// safe.
#pragma once

#include "platform/audio_unit_properties.h"

namespace quelo {

class AUEffectBase;

class AUKernelBase {
 public:
  explicit AUKernelBase(AUEffectBase& unit) : audioUnit(unit) {}
  virtual ~AUKernelBase() = default;
  AUKernelBase(const AUKernelBase&) = delete;
  AUKernelBase& operator=(const AUKernelBase&) = delete;

  virtual void Reset() {}
  // `frames` samples from `source` into `destination` (the same array when
  // the effect processes in place). `channelStride` is 1 for the
  // non-interleaved buffers the effect accepts. `ioSilence` enters true when
  // the input is silent; a kernel that writes audio clears it.
  virtual void Process(const Float32* source, Float32* destination, UInt32 frames,
                       UInt32 channelStride, bool& ioSilence) = 0;

  void SetLastChannel(bool isLast) { lastChannel = isLast; }
  bool IsLastChannel() const { return lastChannel; }
  void SetChannelNum(UInt32 channel) { channelIndex = channel; }
  UInt32 GetChannelNum() const { return channelIndex; }

 protected:
  AUEffectBase& audioUnit;

 private:
  bool lastChannel = false;
  UInt32 channelIndex = 0;
};

}  // namespace quelo
