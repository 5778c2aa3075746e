// An N-to-N channel effect on the base services: one input and one output
// element, a kernel per channel, bypass (property 21) and in-place
// processing (property 29).
//
// Initialise requires the same non-zero channel count on input 0 and
// output 0 (else -10868) and makes the missing kernels with NewKernel, in
// channel order; surplus kernels are deleted from the highest channel down.
// Uninitialise deletes all kernels.
//
// Render pulls input 0, hands the output the input's buffers when in place,
// passes the input through when bypassed, and otherwise calls each kernel
// once per part of the slice (scheduled events split it). Real-time safe.
// Bypass and in place are atomics the render thread reads; the reset that
// ending bypass asks for runs on the render thread.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "au/base/au_base.h"
#include "au/base/au_kernel_base.h"

namespace quelo {

class AUEffectBase : public AUBase {
 public:
  AUEffectBase(ComponentInstance instance, bool processesInPlace);
  ~AUEffectBase() override;

  OSStatus Initialize() override;
  void Cleanup() override;
  // Resets every kernel.
  OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
  OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                  UInt32 frames) override;

  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                           AudioUnitElement element, UInt32& outDataSize,
                           Boolean& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData) override;
  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* data, UInt32 dataSize) override;

  // A new kernel for the next channel; ownership passes to the effect.
  // Raising fails the initialise with that status.
  virtual std::unique_ptr<AUKernelBase> NewKernel() = 0;

  bool ShouldBypassEffect() const { return bypass.load(std::memory_order_acquire); }
  // Turning bypass off on an initialised unit resets the kernels: on the
  // render thread, at the start of the first render that is no longer
  // bypassed, since a render may be running while the host sets bypass.
  void SetBypassEffect(bool bypassed);
  bool ProcessesInPlace() const { return inPlace.load(std::memory_order_relaxed); }
  void SetProcessesInPlace(bool processesInPlace);

  UInt32 KernelCount() const { return static_cast<UInt32>(kernels.size()); }
  AUKernelBase* Kernel(UInt32 channel) const { return kernels[channel].get(); }

 private:
  void MaintainKernels(UInt32 channels);
  void ProcessPart(const AudioBufferList& input, AudioBufferList& output, UInt32 offset,
                   UInt32 frames, bool inputSilent, bool& outputSilent);

  std::vector<std::unique_ptr<AUKernelBase>> kernels;
  std::atomic<bool> bypass{false};
  std::atomic<bool> resetBeforeNextRender{false};
  std::atomic<bool> inPlace;
};

}  // namespace quelo
