// The render request around a unit's Render: checks, notifications,
// denormal mode, scheduled events and the hand-over into the host's list.
#include <cstring>

#include "au/base/au_base.h"
#include "au/base/au_status.h"
#include "cpu/denormal_guard.h"

namespace quelo {

// Runs the slice in a fixed order: take the notification guard, check and render through
// RenderChecked, release the guard, drop the events, then record a failure. Exceptions become a
// status before the cleanup, so those later steps run on every outcome.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) noexcept {
  DenormalGuard flushDenormals;
  // Decided once per slice; NotifyRender reads the result instead of trying again, so a list
  // change ending mid-slice cannot produce a post-render call alone.
  notifyThisSlice = renderNotificationsGuard.TryHoldForRender();
  OSStatus status;
  try {
    status = RenderChecked(flags, timeStamp, outputBus, frames, ioData);
  } catch (...) {
    status = StatusFromCurrentException();
  }
  if (notifyThisSlice) renderNotificationsGuard.ReleaseAfterRender();
  // Events belong to one slice: even a refused or failed request discards them, so they cannot
  // leak into the next.
  scheduledEvents.Clear();
  // Comes after the guard's release, so a listener told of the error does not run while this
  // render still holds the notification list.
  if (status != noErr) NoteRenderError(status);
  return status;
}

OSStatus AUBase::CheckRenderRequest(UInt32 outputBus, UInt32 frames,
                                    const AudioBufferList& ioData) {
  if (!initialized) return kAudioUnitErr_Uninitialized;
  if (frames > maxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
  auto* output = static_cast<AUOutputElement*>(GetElement(kAudioUnitScope_Output, outputBus));
  if (!output || !output->HasBuffers()) return kAudioUnitErr_InvalidElement;
  if (ioData.mNumberBuffers != output->NumberChannels()) return kAudio_ParamError;
  for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
    const AudioBuffer& buffer = ioData.mBuffers[i];
    // Null buffers skip the size test because RenderChecked supplies their memory. Otherwise 512
    // frames of one channel need 512 * 1 * 4 = 2048 bytes.
    if (buffer.mData && buffer.mDataByteSize < frames * buffer.mNumberChannels * sizeof(Float32)) {
      return kAudio_ParamError;
    }
  }
  return noErr;
}

OSStatus AUBase::RenderChecked(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                               UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) {
  const OSStatus check = CheckRenderRequest(outputBus, frames, ioData);
  // A refused request leaves before the pre-render call, so callbacks see neither half of it.
  if (check != noErr) return check;

  NotifyRender(flags | kAudioUnitRenderAction_PreRender, timeStamp, outputBus, frames, ioData);

  AUOutputElement* output = GetOutput(outputBus);
  OSStatus status;
  try {
    status = Render(flags, timeStamp, frames);
  } catch (...) {
    output->UseBufferList(nullptr);
    throw;
  }
  if (status == noErr) {
    AudioBufferList& rendered = output->PrepareOutput(frames);
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
      AudioBuffer& target = ioData.mBuffers[i];
      // Must precede the copy, which needs a target in every buffer. The index is in range because
      // the check matched the buffer count to the output's channels.
      if (!target.mData) target.mData = rendered.mBuffers[i].mData;
    }
    AUBufferList::Copy(rendered, ioData, frames);
    // Only a successful slice moves this time; a failed one keeps the previous value.
    lastRenderSampleTime = timeStamp.mSampleTime;
  }
  // Follows the copy, which still reads the list obtained from this output.
  output->UseBufferList(nullptr);

  // Built from the flags as Render left them, in a local, so the post-render bits do not reach the
  // host's flags.
  AudioUnitRenderActionFlags postFlags = flags | kAudioUnitRenderAction_PostRender;
  if (status != noErr) postFlags |= kAudioUnitRenderAction_PostRenderError;
  NotifyRender(postFlags, timeStamp, outputBus, frames, ioData);
  return status;
}

void AUBase::NotifyRender(AudioUnitRenderActionFlags flags, const AudioTimeStamp& timeStamp,
                          UInt32 outputBus, UInt32 frames, AudioBufferList& ioData) {
  if (!notifyThisSlice) return;
  for (const RenderNotification& notification : renderNotifications) {
    // A fresh copy per callback keeps one callback's edits from the next.
    AudioUnitRenderActionFlags notifyFlags = flags;
    notification.proc(notification.userData, &notifyFlags, &timeStamp, outputBus, frames, &ioData);
  }
}

void AUBase::NoteRenderError(OSStatus status) {
  OSStatus none = noErr;
  // Only the first error is stored: with one already kept, the exchange fails and a later,
  // different error neither replaces it nor notifies.
  if (!lastRenderError.compare_exchange_strong(none, status)) return;
  // During a listener change, the change notifies when done.
  listenersGuard.DeliverOrDefer(
      [this] { PropertyChanged(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0); });
}

}  // namespace quelo
