// Drives one instance of the effect through its component entry with a
// sequence of host calls whose selectors, property ids, scopes, elements,
// sizes, stream formats, frame counts and parameter values come from the
// fuzz bytes. Every call is one a host could legally make: pointers are
// valid (values that hold references carry real objects, callbacks are
// real functions), sizes are truthful. The driver checks that each call
// answers with a status the unit documents, never -1 (an unexpected
// failure), and that every reference it is handed can be released.
//
// Bounds a host would not exceed in practice keep runs fast and memory
// small: at most 8 channels and slices of at most 65535 frames.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio_unit_host.h"
#include "tests/fuzz/fuzz_bytes.h"

namespace quelo::fuzz {

class EntryDriver {
 public:
  // Opens an instance of `component`, and a second one to connect as a
  // source of input.
  explicit EntryDriver(Component component);
  ~EntryDriver();
  EntryDriver(const EntryDriver&) = delete;
  EntryDriver& operator=(const EntryDriver&) = delete;

  // One host call chosen by the bytes.
  void Step(FuzzBytes& bytes);

 private:
  enum class InputSignal { kSilence, kNoise, kSquare, kNaN, kInfinity, kDenormal, kHuge };

  static OSStatus SupplyInput(void* driver, AudioUnitRenderActionFlags* flags,
                              const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                              AudioBufferList* data);
  static OSStatus RenderNotification(void* driver, AudioUnitRenderActionFlags* flags,
                                     const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                     AudioBufferList* data);
  static void PropertyListener(void* driver, AudioUnit unit, AudioUnitPropertyID id,
                               AudioUnitScope scope, AudioUnitElement element);

  void GetPropertyInfo(FuzzBytes& bytes);
  void GetProperty(FuzzBytes& bytes);
  void SetProperty(FuzzBytes& bytes);
  void SetParameter(FuzzBytes& bytes);
  void GetParameter(FuzzBytes& bytes);
  void Render(FuzzBytes& bytes);
  void ScheduleParameters(FuzzBytes& bytes);
  void ChooseInput(FuzzBytes& bytes);
  void Listeners(FuzzBytes& bytes, int which);
  void RenderNotifications(FuzzBytes& bytes, bool add);
  void OtherSelector(FuzzBytes& bytes);

  AudioUnit unit = nullptr;
  AudioUnit source = nullptr;
  InputSignal signal = InputSignal::kNoise;
  OSStatus inputStatus = noErr;
  AudioUnitRenderActionFlags inputFlags = 0;
  bool rewireWhenNotified = false;
  UInt32 noiseState = 1;
  std::vector<float> samples;
  std::vector<std::byte> listStorage;
};

}  // namespace quelo::fuzz
