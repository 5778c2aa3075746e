/*
 * Drives one audio unit through a host's property calls and turns the raw results into values that
 * tests can compare. Construction subscribes to the watched properties, and their changes gather
 * in the base host until TakeNotifications empties the list. Names handed over by a get are copied
 * to text and released, while a saved dictionary goes into an owner object. The fixture depends on
 * this: it counts live objects before opening an instance and again after closing it, so an
 * unreleased reference fails the test.
 */
#include "tests/state/state_host.h"

#include <gtest/gtest.h>

#include <bit>

#include "tests/state/state_test_units.h"

namespace quelo::test {

namespace {
constexpr AudioUnitPropertyID kWatchedProperties[] = {
    kAudioUnitProperty_ClassInfo, kAudioUnitProperty_ElementCount, kAudioUnitProperty_ElementName,
    kAudioUnitProperty_PresentPreset};
}  // namespace

StateHost::StateHost(Component component) : TestHost(component) {
  EXPECT_EQ(OpenStatus(), noErr);
  // Subscribing needs an open unit, so it follows the base constructor. EXPECT is used because
  // gtest's ASSERT macros cannot be used in a constructor.
  for (AudioUnitPropertyID id : kWatchedProperties) EXPECT_EQ(Listen(id), noErr);
}

cf::Owned<CFDictionaryRef> StateHost::Save() {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof(state);
  const OSStatus status = AudioUnitGetProperty(Unit(), kAudioUnitProperty_ClassInfo,
                                               kAudioUnitScope_Global, 0, &state, &size);
  EXPECT_EQ(status, noErr);
  EXPECT_EQ(size, sizeof(state));
  if (status != noErr) return {};
  EXPECT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
  // A count of 1 means the unit kept no reference of its own; the owner returned below takes over
  // this one without retaining it.
  EXPECT_EQ(CFGetRetainCount(state), 1) << "the caller must be the only owner";
  return cf::Owned<CFDictionaryRef>(static_cast<CFDictionaryRef>(state));
}

OSStatus StateHost::Restore(CFTypeRef state) {
  return AudioUnitSetProperty(Unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                              &state, sizeof(state));
}

StateHost::Preset StateHost::PresentPreset() {
  AUPreset preset{0, nullptr};
  UInt32 size = sizeof(preset);
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                 0, &preset, &size),
            noErr);
  // The text is copied before the release, which may destroy the string.
  Preset result{preset.presetNumber, preset.presetName ? TextOf(preset.presetName) : ""};
  if (preset.presetName) CFRelease(preset.presetName);
  return result;
}

OSStatus StateHost::SetPresentPreset(SInt32 number, CFStringRef name, AudioUnitElement element) {
  const AUPreset preset{number, name};
  return AudioUnitSetProperty(Unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                              element, &preset, sizeof(preset));
}

UInt32 StateHost::ElementCount(AudioUnitScope scope) {
  UInt32 count = 0;
  UInt32 size = sizeof(count);
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ElementCount, scope, 0, &count, &size),
            noErr);
  return count;
}

std::string StateHost::ElementName(AudioUnitScope scope, AudioUnitElement element) {
  CFStringRef name = nullptr;
  UInt32 size = sizeof(name);
  if (AudioUnitGetProperty(Unit(), kAudioUnitProperty_ElementName, scope, element, &name, &size) !=
      noErr) {
    return "";
  }
  std::string text = TextOf(name);
  CFRelease(name);
  return text;
}

std::vector<Notification> StateHost::TakeNotifications() {
  std::vector<Notification> taken = Notifications();
  ClearNotifications();
  return taken;
}

void QueloStateTest::SetUp() {
  // Counted before the unit opens, so that objects the unit creates and fails to free are part of
  // the difference.
  liveBefore = cf::LiveObjectCount();
  host.emplace(QueloComponent());
}

void QueloStateTest::TearDown() {
  // The unit must be closed before counting, or the objects it still rightly holds would look like
  // leaks.
  host.reset();
  EXPECT_EQ(cf::LiveObjectCount(), liveBefore) << "stand-in objects leaked";
}

std::string TextOf(CFStringRef string) {
  char text[256];
  // The buffer holds 255 bytes of UTF-8 and the terminator; a longer string fails to convert and
  // gives the same marker text as null.
  if (string == nullptr || !CFStringGetCString(string, text, sizeof text, kCFStringEncodingUTF8)) {
    return "<not a string>";
  }
  return text;
}

cf::Owned<CFDataRef> BlobOfWords(const std::vector<UInt32>& words) {
  std::vector<UInt8> bytes;
  for (UInt32 word : words) {
    // Takes the highest byte first, whatever the machine's byte order: 0x3F000000, the pattern of
    // 0.5f, becomes 3F 00 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UInt8>(word >> shift));
  }
  return cf::Owned<CFDataRef>(
      CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
}

UInt32 Bits(float value) { return std::bit_cast<UInt32>(value); }

}  // namespace quelo::test
