// The present-preset (36) and factory-presets (24) properties through the
// host calls.
#include <gtest/gtest.h>

#include "tests/state/state_host.h"
#include "tests/state/state_test_units.h"

namespace quelo::test {
namespace {

using PresetPropertiesTest = QueloStateTest;

// Retain counts show who owns the name: 1 for the test's own reference, 2 once the unit holds it,
// and 3 after a get adds one for the caller. The test releases that third reference itself, since
// TearDown compares live-object counts. The default preset is read from a second instance because
// the fixture's one has been renamed by then.
TEST_F(PresetPropertiesTest, FreshGetIsUntitledAndHandsTheCallerAReference) {
  UInt32 size = 0;
  Boolean writable = false;
  ASSERT_EQ(AudioUnitGetPropertyInfo(host->Unit(), kAudioUnitProperty_PresentPreset,
                                     kAudioUnitScope_Global, 0, &size, &writable),
            noErr);
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(writable);

  cf::Owned<CFStringRef> name(CFStringCreateWithCString(nullptr, "Mine", kCFStringEncodingUTF8));
  ASSERT_EQ(host->SetPresentPreset(-2, name.get()), noErr);
  EXPECT_EQ(CFGetRetainCount(name.get()), 2) << "the unit retains the name";
  AUPreset preset{0, nullptr};
  size = sizeof(preset);
  ASSERT_EQ(AudioUnitGetProperty(host->Unit(), kAudioUnitProperty_PresentPreset,
                                 kAudioUnitScope_Global, 0, &preset, &size),
            noErr);
  EXPECT_EQ(preset.presetName, name.get());
  EXPECT_EQ(CFGetRetainCount(name.get()), 3) << "a get retains the name for the caller";
  CFRelease(preset.presetName);

  StateHost fresh(QueloComponent());
  const StateHost::Preset untitled = fresh.PresentPreset();
  EXPECT_EQ(untitled.number, -1);
  EXPECT_EQ(untitled.name, "Untitled");
}

// The number lives only in the instance: -5 reads back from the unit it was set on, but a unit
// restored from the saved dictionary reports -1 under the same name.
TEST_F(PresetPropertiesTest, AHostsPresetTravelsByNameOnly) {
  // The third argument is the element. The set accepts 3 and the notification repeats it, whereas
  // the query test below expects a get on element 1 to be refused.
  ASSERT_EQ(host->SetPresentPreset(-5, CFSTR("Drone Room"), 3), noErr);
  EXPECT_EQ(host->TakeNotifications(),
            (std::vector<Notification>{{kAudioUnitProperty_PresentPreset, 0, 3}}))
      << "one notification, with the element of the call";
  const StateHost::Preset preset = host->PresentPreset();
  EXPECT_EQ(preset.number, -5);
  EXPECT_EQ(preset.name, "Drone Room");

  cf::Owned<CFDictionaryRef> state = host->Save();
  EXPECT_EQ(TextOf(static_cast<CFStringRef>(CFDictionaryGetValue(state.get(), CFSTR("name")))),
            "Drone Room");
  StateHost other(QueloComponent());
  ASSERT_EQ(other.Restore(state.get()), noErr);
  const StateHost::Preset restored = other.PresentPreset();
  EXPECT_EQ(restored.number, -1);
  EXPECT_EQ(restored.name, "Drone Room");
}

// Each refused set is followed by a read-back and a look at the notifications, so a set that
// stored or announced its value before failing a check would be caught.
TEST_F(PresetPropertiesTest, RefusedSetsChangeNothingAndNotifyNothing) {
  ASSERT_EQ(host->SetPresentPreset(-7, CFSTR("Kept")), noErr);
  // Drops the notification of the accepted set above, which would otherwise fail the emptiness
  // check of the first case.
  host->TakeNotifications();
  const AUPreset factory{0, CFSTR("Factory")};
  const AUPreset unnamed{-1, nullptr};
  struct Case {
    const char* what;
    AudioUnitScope scope;
    const AUPreset* preset;
    UInt32 size;
    OSStatus status;
  };
  // The input-scope row also passes a null name yet expects the scope error, so the scope has to
  // be judged before the value. The 8-byte row ends just before the name pointer, which sits at
  // offset 8 of the 16-byte struct.
  const Case cases[] = {
      {"factory number 0", kAudioUnitScope_Global, &factory, 16, kAudioUnitErr_InvalidProperty},
      {"null name", kAudioUnitScope_Global, &unnamed, 16, kAudioUnitErr_InvalidPropertyValue},
      {"8 bytes", kAudioUnitScope_Global, &unnamed, 8, kAudioUnitErr_InvalidPropertyValue},
      {"input scope", kAudioUnitScope_Input, &unnamed, 16, kAudioUnitErr_InvalidScope},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioUnitSetProperty(host->Unit(), kAudioUnitProperty_PresentPreset, c.scope, 0,
                                   c.preset, c.size),
              c.status)
        << c.what;
    const StateHost::Preset preset = host->PresentPreset();
    EXPECT_EQ(preset.number, -7) << c.what;
    EXPECT_EQ(preset.name, "Kept") << c.what;
    EXPECT_TRUE(host->TakeNotifications().empty()) << c.what;
  }
}

// The info call and the get must refuse with the same status. The two factory-preset rows also fix
// the order of the checks: a wrong scope is reported as such even for a property the unit does not
// support.
TEST_F(PresetPropertiesTest, QueriesCheckScopeAndElement) {
  struct Case {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus status;
  };
  const Case cases[] = {
      {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
      {kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
      {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidProperty},
      {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidScope},
  };
  for (const Case& c : cases) {
    UInt32 size = 0;
    Boolean writable = false;
    EXPECT_EQ(AudioUnitGetPropertyInfo(host->Unit(), c.id, c.scope, c.element, &size, &writable),
              c.status)
        << c.id << " scope " << c.scope << " element " << c.element;
    AUPreset buffer{0, nullptr};  // room for either value
    // The info call uses size as an output, so it is set again to the real room in the buffer
    // before the get.
    size = sizeof(buffer);
    EXPECT_EQ(AudioUnitGetProperty(host->Unit(), c.id, c.scope, c.element, &buffer, &size),
              c.status)
        << c.id << " scope " << c.scope << " element " << c.element;
    // A refused get must leave the buffer alone; a pointer written here would be a reference the
    // caller does not know it has to release.
    EXPECT_EQ(buffer.presetName, nullptr);
  }
  CFArrayRef list = nullptr;
  EXPECT_EQ(AudioUnitSetProperty(host->Unit(), kAudioUnitProperty_FactoryPresets,
                                 kAudioUnitScope_Global, 0, &list, sizeof(list)),
            kAudioUnitErr_InvalidProperty);
  // Covers the whole test: neither the refused queries nor the refused set may reach a listener.
  EXPECT_TRUE(host->TakeNotifications().empty());
}

}  // namespace
}  // namespace quelo::test
