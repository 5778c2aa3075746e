/*
 * Plays the host's part around one opened unit: it hands input to the unit through a callback,
 * renders slices and keeps the results for the test. Render builds a fresh buffer list and time
 * stamp per slice, calls the unit, then advances the clock and appends to the output. The input
 * position and the sample time are separate counters: the first moves with each pull, the second
 * with each successful render.
 */
#include "tests/au/base/test_host.h"

#include <algorithm>

#include "au/base/au_io_element.h"

namespace quelo::test {

TestHost::TestHost(Component component) { openStatus = OpenAComponent(component, &unit); }

TestHost::~TestHost() {
  // The unit stays null when opening gave no instance, and then there is nothing to close.
  if (unit) CloseComponent(unit);
}

OSStatus TestHost::SetFormat(AudioUnitScope scope, Float64 sampleRate, UInt32 channels) {
  return Set(kAudioUnitProperty_StreamFormat, scope, 0, CanonicalStreamFormat(sampleRate, channels));
}

OSStatus TestHost::SetFormats(Float64 sampleRate, UInt32 inputChannels, UInt32 outputChannels) {
  const OSStatus status = SetFormat(kAudioUnitScope_Input, sampleRate, inputChannels);
  if (status != noErr) return status;
  return SetFormat(kAudioUnitScope_Output, sampleRate, outputChannels);
}

Float32 TestHost::Parameter(AudioUnitParameterID id, AudioUnitScope scope,
                            AudioUnitElement element) {
  // The status is dropped, so this odd value is what a test sees when the call stores nothing.
  Float32 value = -12345.0f;
  AudioUnitGetParameter(unit, id, scope, element, &value);
  return value;
}

OSStatus TestHost::SetParameter(AudioUnitParameterID id, Float32 value, AudioUnitScope scope,
                                AudioUnitElement element) {
  return AudioUnitSetParameter(unit, id, scope, element, value, 0);
}

OSStatus TestHost::ConnectInput(std::vector<Signal> channels) {
  input = std::move(channels);
  inputPosition = 0;
  const AURenderCallbackStruct callback{&TestHost::InputCallback, this};
  return Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
}

OSStatus TestHost::InputCallback(void* userData, AudioUnitRenderActionFlags* flags,
                                 const AudioTimeStamp*, UInt32, UInt32 frames,
                                 AudioBufferList* data) {
  auto* host = static_cast<TestHost*>(userData);
  ++host->inputPulls;
  *flags |= host->inputFlags;
  for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
    auto* samples = static_cast<float*>(data->mBuffers[c].mData);
    // A buffer with no connected signal is filled with zeros, not left as it was.
    const Signal* source = c < host->input.size() ? &host->input[c] : nullptr;
    for (UInt32 i = 0; i < frames; ++i) {
      const size_t at = host->inputPosition + i;
      samples[i] = source && at < source->size() ? (*source)[at] : 0.0f;
    }
  }
  // Advanced once after all channels are filled, so they all read the same stretch of their
  // signals.
  host->inputPosition += frames;
  return noErr;
}

UInt32 TestHost::OutputChannels() {
  AudioStreamBasicDescription format{};
  Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, format);
  return format.mChannelsPerFrame;
}

OSStatus TestHost::Render(UInt32 frames, bool hostBuffers, int bufferCount) {
  const UInt32 channels = OutputChannels();
  const UInt32 buffers = bufferCount < 0 ? channels : static_cast<UInt32>(bufferCount);
  renderBuffers.resize(buffers);
  // The list ends in a variable number of buffers, so it is laid out in raw bytes sized for this
  // count. Both vectors keep their capacity, so slices of the same size reuse the memory.
  listStorage.assign(AudioBufferListSize(buffers), std::byte{0});
  auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
  list->mNumberBuffers = buffers;
  for (UInt32 c = 0; c < buffers; ++c) {
    renderBuffers[c].assign(frames, 0.0f);
    list->mBuffers[c].mNumberChannels = 1;
    list->mBuffers[c].mDataByteSize = frames * sizeof(float);
    list->mBuffers[c].mData = hostBuffers ? renderBuffers[c].data() : nullptr;
  }
  AudioTimeStamp timeStamp{};
  timeStamp.mSampleTime = sampleTime;
  timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  const OSStatus status =
      fastRender
          ? fastRender(GetComponentInstanceStorage(unit), &flags, &timeStamp, 0, frames, list)
          : AudioUnitRender(unit, &flags, &timeStamp, 0, frames, list);
  // Stored before the status check, so the flags of a failed render can be read too.
  lastFlags = flags;
  if (status != noErr) return status;
  sampleTime += frames;
  if (!recordOutput) return noErr;
  // Never shrinks: a render with fewer buffers than an earlier one leaves the extra channels and
  // their samples in place.
  output.resize(std::max<size_t>(output.size(), buffers));
  for (UInt32 c = 0; c < buffers; ++c) {
    // Read through the list, not from renderBuffers, because the unit may have put its own
    // pointers there.
    const auto* samples = static_cast<const float*>(list->mBuffers[c].mData);
    output[c].insert(output[c].end(), samples, samples + frames);
  }
  return noErr;
}

bool TestHost::UseFastDispatchRender() {
  void* entry = nullptr;
  UInt32 size = sizeof(entry);
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                           kAudioUnitRenderSelect, &entry, &size) != noErr) {
    return false;
  }
  // Render uses this entry from now on; a null one leaves it on AudioUnitRender.
  fastRender = reinterpret_cast<AudioUnitRenderProc>(entry);
  return fastRender != nullptr;
}

OSStatus TestHost::RenderAll(size_t total, UInt32 slice) {
  for (size_t done = 0; done < total; done += slice) {
    // The last slice takes the remainder: 1000 frames in slices of 512 render as 512 and 488. The
    // slice must not be 0, or the loop would not advance.
    const OSStatus status = Render(static_cast<UInt32>(std::min<size_t>(slice, total - done)));
    if (status != noErr) return status;
  }
  return noErr;
}

OSStatus TestHost::Listen(AudioUnitPropertyID id) {
  return AudioUnitAddPropertyListener(unit, id, &TestHost::ListenerCallback, this);
}

void TestHost::ListenerCallback(void* userData, AudioUnit, AudioUnitPropertyID id,
                                AudioUnitScope scope, AudioUnitElement element) {
  static_cast<TestHost*>(userData)->notifications.push_back(Notification{id, scope, element});
}

size_t TestHost::NotificationCount(AudioUnitPropertyID id) const {
  return static_cast<size_t>(std::count_if(notifications.begin(), notifications.end(),
                                           [id](const Notification& n) { return n.id == id; }));
}

}  // namespace quelo::test
