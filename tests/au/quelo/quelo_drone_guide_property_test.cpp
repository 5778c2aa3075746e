// The drone guide property: a host lends the unit the first pass's guide
// and takes it back; data of another size than a pointer is refused and
// changes nothing.
#include <gtest/gtest.h>

#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "dsp/analysis/drone_guide.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

TEST(QueloDroneGuide, IsLentTakenBackAndRefusedAtAnotherSize) {
  TestHost host(RegisterQuelo());
  ASSERT_EQ(host.OpenStatus(), noErr);
  const DroneGuide guide;
  const DroneGuide* lent = nullptr;
  ASSERT_EQ(host.Get(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, lent), noErr);
  EXPECT_EQ(lent, nullptr);  // the start: the stage decides alone
  ASSERT_EQ(host.Set(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, &guide), noErr);
  ASSERT_EQ(host.Get(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, lent), noErr);
  EXPECT_EQ(lent, &guide);
  const UInt32 small = 1;
  EXPECT_EQ(AudioUnitSetProperty(host.Unit(), kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, &small,
                                 sizeof small),
            kAudioUnitErr_InvalidPropertyValue);
  ASSERT_EQ(host.Get(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, lent), noErr);
  EXPECT_EQ(lent, &guide);
  const DroneGuide* none = nullptr;
  ASSERT_EQ(host.Set(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, none), noErr);
  ASSERT_EQ(host.Get(kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, lent), noErr);
  EXPECT_EQ(lent, nullptr);
}

}  // namespace
}  // namespace quelo::test
