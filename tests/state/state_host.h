// A host for the saved-state tests: the test host of the base services
// with the class-info, preset and element-name calls, and a fixture that
// checks for leaked stand-in objects.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/cf/cf_live_objects.h"
#include "platform/cf/cf_owned.h"
#include "platform/component_manager.h"
#include "platform/core_foundation.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {

inline bool operator==(const Notification& a, const Notification& b) {
  return a.id == b.id && a.scope == b.scope && a.element == b.element;
}

// The test host with the calls of the saved state. It listens to the
// properties the state touches: 0, 11, 30 and 36.
class StateHost : public TestHost {
 public:
  // Opens an instance of `component`; a failed open fails the test.
  explicit StateHost(Component component);

  // Property 0: the saved dictionary (owned here), or null when the get fails.
  cf::Owned<CFDictionaryRef> Save();
  OSStatus Restore(CFTypeRef state);

  float Intensity() { return Parameter(0); }
  void SetIntensity(float value) { EXPECT_EQ(SetParameter(0, value), noErr); }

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

  // The notifications since the last call.
  std::vector<Notification> TakeNotifications();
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
