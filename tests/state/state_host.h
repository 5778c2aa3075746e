// A host for the saved-state tests: opens one instance of a registered
// component, reaches it only through the host calls, and records every
// notification of the properties that the state touches.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/audio_unit_host.h"
#include "platform/cf/cf_live_objects.h"
#include "platform/cf/cf_owned.h"
#include "platform/component_manager.h"
#include "platform/core_foundation.h"

namespace quelo::test {

struct Notification {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
  bool operator==(const Notification&) const = default;
};

class StateHost {
 public:
  // Opens an instance of `component`; a failed open fails the test.
  explicit StateHost(Component component);
  ~StateHost();
  StateHost(const StateHost&) = delete;
  StateHost& operator=(const StateHost&) = delete;

  AudioUnit unit() const { return instance; }

  // Property 0: the saved dictionary (owned here), or null when the get fails.
  cf::Owned<CFDictionaryRef> Save();
  OSStatus Restore(CFTypeRef state);

  float Intensity();
  void SetIntensity(float value);

  struct Preset {
    SInt32 number;
    std::string name;
  };
  // Property 36, releasing the name the get hands over.
  Preset PresentPreset();
  OSStatus SetPresentPreset(SInt32 number, CFStringRef name, AudioUnitElement element = 0);

  UInt32 ElementCount(AudioUnitScope scope);
  // Property 30 as text; empty when the element has no name.
  std::string ElementName(AudioUnitScope scope, AudioUnitElement element);

  // Notifications of properties 0, 11, 30 and 36 since the last call.
  std::vector<Notification> TakeNotifications();

 private:
  static void Listener(void* self, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                       AudioUnitElement element);

  AudioUnit instance = nullptr;
  std::vector<Notification> notifications;
};

// A test with one open Quelo instance in `host`. It notes the live
// stand-in objects before opening and checks, once the instance is closed,
// that none was left behind.
class QueloStateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::optional<StateHost> host;

 private:
  CFIndex liveBefore = 0;
};

// The text of a string object.
std::string TextOf(CFStringRef string);

// A parameter blob from 32-bit words, stored big-endian as the state does.
cf::Owned<CFDataRef> BlobOfWords(const std::vector<UInt32>& words);

// The 32-bit pattern of a float, for blob words.
UInt32 Bits(float value);

}  // namespace quelo::test
