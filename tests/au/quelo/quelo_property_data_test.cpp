// Data of the wrong size for the unit's own properties, through the entry
// as a host sends it: each request is refused with the code the properties'
// header gives and changes nothing.
#include <gtest/gtest.h>

#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

TEST(QueloPropertyData, WrongSizesAreRefusedAndChangeNothing) {
  TestHost host(RegisterQuelo());
  ASSERT_EQ(host.OpenStatus(), noErr);
  ASSERT_EQ(host.SetFormats(44100, 1, 1), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  const UInt32 data = 1;  // a usable method and offline start; as a Float32 bit pattern too small
  struct Case {
    const char* name;
    const void* data;
    UInt32 size;
    AudioUnitScope scope;
    AudioUnitElement element;
    OSStatus expected;
  };
  const Case cases[] = {
      {"data with size 0", &data, 0, kAudioUnitScope_Global, 0, kAudio_ParamError},
      {"a size without data", nullptr, 4, kAudioUnitScope_Global, 0, kAudio_ParamError},
      {"no data, size 0", nullptr, 0, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidPropertyValue},
      {"3 bytes", &data, 3, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidPropertyValue},
      {"1 byte", &data, 1, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidPropertyValue},
      {"no data, size 0, input scope", nullptr, 0, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
      {"no data, size 0, element 1", nullptr, 0, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
  };
  for (AudioUnitPropertyID id : {kQueloProperty_Method, kQueloProperty_Fundamental, kQueloProperty_OfflineStart}) {
    ASSERT_EQ(host.Listen(id), noErr);
    for (const Case& c : cases) {
      EXPECT_EQ(AudioUnitSetProperty(host.Unit(), id, c.scope, c.element, c.data, c.size), c.expected)
          << "property " << id << ", " << c.name;
    }
  }
  UInt32 method = 99, pending = 99;
  Float32 hz = 0;
  ASSERT_EQ(host.Get(kQueloProperty_Method, kAudioUnitScope_Global, 0, method), noErr);
  ASSERT_EQ(host.Get(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, hz), noErr);
  ASSERT_EQ(host.Get(kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, pending), noErr);
  EXPECT_EQ(method, 0u);
  EXPECT_EQ(hz, 236.5f);
  EXPECT_EQ(pending, 0u);
  EXPECT_TRUE(host.Notifications().empty());
}

}  // namespace
}  // namespace quelo::test
