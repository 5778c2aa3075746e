/*
 * Drives one kernel per channel through each render slice and answers the bypass and in-place
 * properties, passing other properties to AUBase. Initialize builds the kernel list that Render
 * and ProcessPart index by channel, and Cleanup empties it, so rendering depends on a successful
 * Initialize. Settings cross from the host to the render thread as atomics; ending bypass leaves a
 * request that a later Render picks up and turns into a kernel reset.
 */
#include "au/base/au_effect_base.h"

#include <cstring>

#include "au/base/au_status.h"

namespace quelo {

AUEffectBase::AUEffectBase(ComponentInstance instance, bool processesInPlace)
    : AUBase(instance, 1, 1), inPlace(processesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

OSStatus AUEffectBase::Initialize() {
  const UInt32 inputChannels = GetInput(0)->NumberChannels();
  const UInt32 outputChannels = GetOutput(0)->NumberChannels();
  if (inputChannels == 0 || inputChannels != outputChannels) {
    return kAudioUnitErr_FormatNotSupported;
  }
  MaintainKernels(outputChannels);
  return noErr;
}

// Surviving kernels keep their state. Going from 2 to 4 channels keeps kernels 0 and 1 and adds 2
// and 3; going back to 2 drops 3, then 2. If NewKernel raises, the kernels already added stay in
// the list and the next call continues from there.
void AUEffectBase::MaintainKernels(UInt32 channels) {
  while (kernels.size() > channels) kernels.pop_back();
  kernels.reserve(channels);
  while (kernels.size() < channels) {
    kernels.push_back(NewKernel());
    kernels.back()->SetChannelNum(static_cast<UInt32>(kernels.size() - 1));
  }
  // Set on every kernel, not just new ones, because the previous last channel may no longer be
  // last: growing from 2 to 4 moves the mark from kernel 1 to kernel 3.
  for (UInt32 i = 0; i < channels; ++i) kernels[i]->SetLastChannel(i + 1 == channels);
}

void AUEffectBase::Cleanup() { kernels.clear(); }

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
  for (auto& kernel : kernels) kernel->Reset();
  return noErr;
}

void AUEffectBase::SetBypassEffect(bool bypassed) {
  // Released with the flag, so a render that sees bypass off sees the reset.
  if (!bypassed && ShouldBypassEffect() && IsInitialized()) {
    resetBeforeNextRender.store(true, std::memory_order_relaxed);
  }
  bypass.store(bypassed, std::memory_order_release);
}

void AUEffectBase::SetProcessesInPlace(bool processesInPlace) {
  inPlace.store(processesInPlace, std::memory_order_relaxed);
}

// --- Render ------------------------------------------------------------------

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                              UInt32 frames) {
  if (!HasInput(0)) return kAudioUnitErr_NoConnection;
  AUInputElement* input = GetInput(0);
  AUOutputElement* output = GetOutput(0);
  // The source gets the same flags variable, so a silence flag it sets is still there when the
  // input's silence is read below.
  const OSStatus pulled = input->PullInput(flags, timeStamp, 0, frames);
  if (pulled != noErr) return pulled;

  AudioBufferList& source = input->GetBufferList();
  // The source may have altered the list, and ProcessPart indexes its buffers by channel without
  // checks, so count and pointers are verified first.
  if (source.mNumberBuffers != input->NumberChannels()) return kAudio_ParamError;
  for (UInt32 i = 0; i < source.mNumberBuffers; ++i) {
    if (!source.mBuffers[i].mData) return kAudio_ParamError;
  }

  // Read once per render: the host may change the setting meanwhile, and the hand-over here must
  // agree with the copy and zero decisions below.
  const bool inPlaceNow = ProcessesInPlace();
  // Comes before PrepareOutput so that the destination is the input's own memory.
  if (inPlaceNow) output->UseBufferList(&source);
  AudioBufferList& destination = output->PrepareOutput(frames);
  auto apply = [this](const AudioUnitParameterEvent& event, AudioUnitParameterValue value) {
    ApplyParameterEvent(event, value);
  };

  const bool bypassed = ShouldBypassEffect();
  // The exchange clears the request as it reads it, giving one reset per request. While bypassed,
  // the short-circuit skips the exchange and the request stays pending.
  if (!bypassed && resetBeforeNextRender.exchange(false, std::memory_order_relaxed)) {
    Reset(kAudioUnitScope_Global, 0);
  }
  if (bypassed) {
    // Scheduled events are applied even when bypassed, with no audio work per part, so parameters
    // are up to date when bypass ends.
    ScheduledEvents().ForEachPart(frames, apply, [](UInt32, UInt32) {});
    if (!inPlaceNow) AUBufferList::Copy(source, destination, frames);
  } else {
    const bool inputSilent = (flags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    // Starts true and is cleared by any kernel that reports sound in any part. If a 512-frame
    // slice splits at 128 and one channel sounds only in the second part, the whole slice counts
    // as not silent.
    bool outputSilent = true;
    ScheduledEvents().ForEachPart(frames, apply, [&](UInt32 offset, UInt32 length) {
      ProcessPart(source, destination, offset, length, inputSilent, outputSilent);
    });
    if (outputSilent) {
      flags |= kAudioUnitRenderAction_OutputIsSilence;
    } else {
      flags &= ~kAudioUnitRenderAction_OutputIsSilence;
    }
  }
  // A kernel that reports silence need not have written its output, so a separate destination
  // could hold old samples. In place, the buffers are left as they are.
  if ((flags & kAudioUnitRenderAction_OutputIsSilence) && !inPlaceNow) {
    AUBufferList::ZeroBuffer(destination, frames);
  }
  return noErr;
}

void AUEffectBase::ProcessPart(const AudioBufferList& input, AudioBufferList& output,
                               UInt32 offset, UInt32 frames, bool inputSilent,
                               bool& outputSilent) {
  // The formats are non-interleaved (Render has checked one buffer per
  // channel): kernel i reads buffer i and writes buffer i, stride 1.
  for (UInt32 i = 0; i < kernels.size(); ++i) {
    // A fresh copy for each kernel, since the kernel may clear it and the next channel must still
    // see the input's state.
    bool silence = inputSilent;
    kernels[i]->Process(static_cast<const Float32*>(input.mBuffers[i].mData) + offset,
                        static_cast<Float32*>(output.mBuffers[i].mData) + offset, frames, 1, silence);
    if (!silence) outputSilent = false;
  }
}

// --- Properties: bypass (21) and in-place processing (29), global scope ------

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, UInt32& outDataSize,
                                       Boolean& outWritable) {
  if (scope == kAudioUnitScope_Global &&
      (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing)) {
    outDataSize = sizeof(UInt32);
    outWritable = true;
    return noErr;
  }
  return AUBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, void* outData) {
  if (scope == kAudioUnitScope_Global) {
    UInt32 value;
    if (id == kAudioUnitProperty_BypassEffect) {
      value = ShouldBypassEffect() ? 1 : 0;
    } else if (id == kAudioUnitProperty_InPlaceProcessing) {
      value = ProcessesInPlace() ? 1 : 0;
    } else {
      return AUBase::GetProperty(id, scope, element, outData);
    }
    // Copied bytewise, so outData needs no particular alignment.
    std::memcpy(outData, &value, sizeof(value));
    return noErr;
  }
  return AUBase::GetProperty(id, scope, element, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, const void* data, UInt32 dataSize) {
  const bool ours =
      id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing;
  if (scope != kAudioUnitScope_Global || !ours) {
    return AUBase::SetProperty(id, scope, element, data, dataSize);
  }
  // Shorter data would be read past its end.
  if (dataSize < sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
  UInt32 value;
  std::memcpy(&value, data, sizeof(value));
  if (id == kAudioUnitProperty_BypassEffect) {
    // Acts on a change only, so repeating the current state requests no reset. Any non-zero value
    // means on: setting 2 reads back as 1.
    if ((value != 0) != ShouldBypassEffect()) SetBypassEffect(value != 0);
  } else {
    SetProcessesInPlace(value != 0);
  }
  return noErr;
}

}  // namespace quelo
