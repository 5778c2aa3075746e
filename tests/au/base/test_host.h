// A host for tests: opens one instance of a registered component and
// drives it only through the host-side Audio Unit calls, as a real host
// does. It feeds input from per-channel signals through a render callback,
// renders slices into buffers it owns, and records property notifications.
#pragma once

#include <cstring>
#include <vector>

#include "platform/audio_unit_host.h"

namespace quelo::test {

using Signal = std::vector<float>;

struct Notification {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
};

class TestHost {
 public:
  // Opens an instance; OpenStatus() tells whether that worked.
  explicit TestHost(Component component);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  AudioUnit Unit() const { return unit; }
  OSStatus OpenStatus() const { return openStatus; }
  // The unit object the component stored (for white-box checks).
  template <typename Unit>
  Unit* Storage() const {
    return static_cast<Unit*>(GetComponentInstanceStorage(unit));
  }

  // --- Properties and parameters -------------------------------------------

  template <typename T>
  OSStatus Get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
               T& value) {
    UInt32 size = sizeof(T);
    return AudioUnitGetProperty(unit, id, scope, element, &value, &size);
  }
  template <typename T>
  OSStatus Set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
               const T& value) {
    return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof(T));
  }
  // Stream format of element 0 of `scope`: 32-bit float, non-interleaved.
  OSStatus SetFormat(AudioUnitScope scope, Float64 sampleRate, UInt32 channels);
  // Both scopes at once (the first failure is returned).
  OSStatus SetFormats(Float64 sampleRate, UInt32 inputChannels, UInt32 outputChannels);
  Float32 Parameter(AudioUnitParameterID id, AudioUnitScope scope = kAudioUnitScope_Global,
                    AudioUnitElement element = 0);
  OSStatus SetParameter(AudioUnitParameterID id, Float32 value,
                        AudioUnitScope scope = kAudioUnitScope_Global,
                        AudioUnitElement element = 0);

  // --- Input and rendering ------------------------------------------------

  // Installs the render callback on input 0 that reads these signals (one
  // per channel; zeros past their end). Each pull advances them.
  OSStatus ConnectInput(std::vector<Signal> channels);
  // Flags the callback adds to every pull (e.g. the silence flag).
  void SetInputFlags(AudioUnitRenderActionFlags flags) { inputFlags = flags; }
  UInt32 InputPulls() const { return inputPulls; }

  OSStatus Initialize() { return AudioUnitInitialize(unit); }
  OSStatus Uninitialize() { return AudioUnitUninitialize(unit); }

  // Renders one slice of `frames` on output bus 0 into buffers the host
  // owns (or, with hostBuffers false, null buffers for the unit to point at
  // its own), appending the result per channel to Output(). Channels is the
  // output format's channel count unless given.
  OSStatus Render(UInt32 frames, bool hostBuffers = true, int bufferCount = -1);
  // Routes Render through the direct render entry of property 5 instead
  // of the component entry; false when the unit hands none out.
  bool UseFastDispatchRender();
  // Renders `total` frames in slices of `slice`.
  OSStatus RenderAll(size_t total, UInt32 slice);
  const std::vector<Signal>& Output() const { return output; }
  // Off: renders keep nothing, so a steady render allocates nothing here.
  void SetRecordOutput(bool record) { recordOutput = record; }
  void ClearOutput() { output.assign(output.size(), Signal{}); }
  AudioUnitRenderActionFlags LastFlags() const { return lastFlags; }

  // --- Notifications ------------------------------------------------------

  // Records every notification of `id` from now on.
  OSStatus Listen(AudioUnitPropertyID id);
  const std::vector<Notification>& Notifications() const { return notifications; }
  size_t NotificationCount(AudioUnitPropertyID id) const;
  void ClearNotifications() { notifications.clear(); }
  // The procedure Listen installs, with this host as its user data.
  static AudioUnitPropertyListenerProc ListenerProc() { return &TestHost::ListenerCallback; }

 private:
  static OSStatus InputCallback(void* userData, AudioUnitRenderActionFlags* flags,
                                const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                AudioBufferList* data);
  static void ListenerCallback(void* userData, AudioUnit unit, AudioUnitPropertyID id,
                               AudioUnitScope scope, AudioUnitElement element);
  UInt32 OutputChannels();

  AudioUnit unit = nullptr;
  OSStatus openStatus;
  std::vector<Signal> input;
  size_t inputPosition = 0;
  AudioUnitRenderActionFlags inputFlags = 0;
  UInt32 inputPulls = 0;
  std::vector<Signal> output;
  bool recordOutput = true;
  AudioUnitRenderProc fastRender = nullptr;
  std::vector<Signal> renderBuffers;
  std::vector<std::byte> listStorage;
  Float64 sampleTime = 0;
  AudioUnitRenderActionFlags lastFlags = 0;
  std::vector<Notification> notifications;
};

}  // namespace quelo::test
