// The unit's method and fundamental properties: their answers and refusals,
// listeners, the next frame as the moment they act, and how the saved state
// and preset files carry them while the default state stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "au/quelo/quelo.h"
#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "dsp/effect_settings.h"
#include "dsp/spectral_processor.h"
#include "platform/cf/cf_owned.h"
#include "state/preset_file.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Drives the unit's own properties through a test host and checks what they do to the sound and to
// the saved state. The sound tests run a bare SpectralProcessor beside the unit, give both the
// same settings before the same slice and expect equal samples. The state tests read the
// class-info dictionary from one instance and put it into another, or back into the same one after
// changing its settings. GoogleTest builds a new fixture for each test, so settings made in one do
// not reach the next.
class QueloSuppressionSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.OpenStatus(), noErr); }

  // Starts at 99, which is no method's number, so a Get that succeeded without writing would show
  // up in the caller's comparison. EXPECT is used because ASSERT returns without a value and
  // cannot stand in a function that returns one.
  UInt32 Method() {
    UInt32 value = 99;
    EXPECT_EQ(host.Get(kQueloProperty_Method, kAudioUnitScope_Global, 0, value), noErr);
    return value;
  }
  Float32 Fundamental() {
    Float32 value = 0;
    EXPECT_EQ(host.Get(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, value), noErr);
    return value;
  }
  // The Get hands back a dictionary reference, and the Owned returned here holds it, so a caller
  // keeps the result in a variable for as long as it uses the raw pointer.
  cf::Owned<CFDictionaryRef> SavedState() {
    CFPropertyListRef state = nullptr;
    EXPECT_EQ(host.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
    return cf::Owned<CFDictionaryRef>(static_cast<CFDictionaryRef>(state));
  }
  // Returns the status for the caller to judge. The property's data is the reference itself, not
  // the dictionary's contents, so it is first stored in a variable of the type the property
  // carries.
  OSStatus Restore(TestHost& into, CFDictionaryRef state) {
    const CFPropertyListRef value = state;
    return into.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, value);
  }

  TestHost host{RegisterQuelo()};
};

TEST_F(QueloSuppressionSettings, StartAtTheMedianMethodAndAnswerGetSetAndInfo) {
  EXPECT_EQ(Method(), UInt32(SuppressionMethod::kMedian));
  EXPECT_EQ(Fundamental(), 236.5f);
  for (AudioUnitPropertyID id : {kQueloProperty_Method, kQueloProperty_Fundamental}) {
    UInt32 size = 0;
    // False beforehand, so the true expected below has to come from the call.
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.Unit(), id, kAudioUnitScope_Global, 0, &size, &writable), noErr);
    // Both values are four bytes wide, one a UInt32 and the other a Float32, which lets one loop
    // check the two.
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(writable);
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.Unit(), id, kAudioUnitScope_Input, 0, &size, &writable),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.Unit(), id, kAudioUnitScope_Global, 1, &size, &writable),
              kAudioUnitErr_InvalidElement);
  }

  // The listeners are registered before the first change, so the counts of 1 below mean one
  // notification for each successful Set.
  ASSERT_EQ(host.Listen(kQueloProperty_Method), noErr);
  ASSERT_EQ(host.Listen(kQueloProperty_Fundamental), noErr);
  ASSERT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
  ASSERT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, Float32(50)), noErr);
  EXPECT_EQ(Method(), UInt32(SuppressionMethod::kTracking));
  EXPECT_EQ(Fundamental(), 50.0f);
  EXPECT_EQ(host.NotificationCount(kQueloProperty_Method), 1u);
  EXPECT_EQ(host.NotificationCount(kQueloProperty_Fundamental), 1u);

  // Refused: nothing changes, nobody hears of it.
  host.ClearNotifications();
  // A NaN compares false with both limits, so a check written as "below the minimum or above the
  // maximum" would let it through.
  const Float32 nan = std::numeric_limits<Float32>::quiet_NaN();
  // 39.9 and 1000.5 lie just outside the range, and -236.5 has a usable magnitude with the wrong
  // sign.
  for (Float32 hz : {39.9f, 1000.5f, nan, -236.5f})
    EXPECT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, hz),
              kAudioUnitErr_InvalidPropertyValue)
        << hz;
  EXPECT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(2)),
            kAudioUnitErr_InvalidPropertyValue);
  // Zero is a usable method, so the refusal here can come only from the two-byte size.
  EXPECT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt16(0)),
            kAudioUnitErr_InvalidPropertyValue);
  // The values in these two calls are usable, which leaves the scope and the element as the
  // grounds for refusal.
  EXPECT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Output, 0, UInt32(0)), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 3, Float32(60)),
            kAudioUnitErr_InvalidElement);
  // Tracking and 50 Hz differ from the start values, so a refusal that fell back to the start
  // would be caught as well.
  EXPECT_EQ(Method(), UInt32(SuppressionMethod::kTracking));
  EXPECT_EQ(Fundamental(), 50.0f);
  EXPECT_TRUE(host.Notifications().empty());
}

// Set while rendering, a setting acts from the next frame on: the unit's
// output is that of a processor given the same settings before the same
// slice.
TEST_F(QueloSuppressionSettings, TakeEffectAtTheNextFrameWhileInitialised) {
  constexpr double kRate = 44100;
  constexpr UInt32 kSlice = 512, kSlices = 120;
  // 120 slices of 512 make 61440 samples. The method changes before sample 40 * 512 = 20480 and
  // the fundamental before sample 40960.
  const Signal drone = Drone(kRate, kSlice * kSlices, 0.1f);
  ASSERT_EQ(host.SetFormats(kRate, 1, 1), noErr);
  ASSERT_EQ(host.ConnectInput({drone}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);

  // The reference gets its input in the same slices as the unit, and its settings change at the
  // same two points of the loop.
  SpectralProcessor direct;
  direct.InitForRate(float(kRate));
  Signal expected(drone.size());
  for (UInt32 s = 0; s < kSlices; ++s) {
    if (s == 40) {
      ASSERT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
      direct.SetMethod(SuppressionMethod::kTracking);
    }
    if (s == 80) {
      ASSERT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, Float32(240)), noErr);
      direct.SetFundamental(240.0f);
    }
    ASSERT_EQ(host.Render(kSlice), noErr);
    // The 0.5 is the intensity a fresh unit starts with. This test leaves that parameter alone, so
    // both sides use the same value.
    direct.Process(kSlice, drone.data() + s * kSlice, expected.data() + s * kSlice, 0.5f);
  }
  const Signal& output = host.Output()[0];
  ASSERT_EQ(output.size(), expected.size());
  // Compared without tolerance: a setting that acted a frame early or late should not pass as
  // rounding.
  EXPECT_EQ(output, expected);

  // A control that stays on the starting method and fundamental. If the settings changed nothing
  // on either side, the comparison above would still hold, but this one would fail.
  SpectralProcessor medianOnly;
  medianOnly.InitForRate(float(kRate));
  Signal median(drone.size());
  medianOnly.Process(int64_t(drone.size()), drone.data(), median.data(), 0.5f);
  EXPECT_NE(output, median) << "the method must have changed";
}

// The offline start waits for the next render and then restarts every
// channel as the processor's own call does; it needs an initialised unit.
TEST_F(QueloSuppressionSettings, OfflineStartRestartsEveryChannelBeforeTheNextRender) {
  constexpr double kRate = 44100;
  constexpr UInt32 kSlice = 1024, kSlices = 40;
  const Signal drone = Drone(kRate, kSlice * kSlices, 0.1f);
  // Refused before Initialize, whereas the method on the next line is accepted in the same state
  // and has to reach the kernels built later.
  EXPECT_EQ(host.Set(kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, UInt32(1)), kAudioUnitErr_Uninitialized);
  ASSERT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
  ASSERT_EQ(host.SetFormats(kRate, 2, 2), noErr);
  // Both channels carry the same drone, so one reference processor serves for the two outputs.
  ASSERT_EQ(host.ConnectInput({drone, drone}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);

  SpectralProcessor direct;
  direct.InitForRate(float(kRate));
  direct.SetMethod(SuppressionMethod::kTracking);
  Signal expected(drone.size());
  for (UInt32 s = 0; s < kSlices; ++s) {
    if (s == 30) {
      // The unit only notes the request, which reads back as 1 until a render takes it up. The
      // reference restarts at once, and both then process slice 30, from sample 30720 on.
      ASSERT_EQ(host.Set(kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
      UInt32 pending = 0;
      ASSERT_EQ(host.Get(kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, pending), noErr);
      EXPECT_EQ(pending, 1u);
      direct.RestartWithWhatWasLearned();
    }
    ASSERT_EQ(host.Render(kSlice), noErr);
    direct.Process(kSlice, drone.data() + s * kSlice, expected.data() + s * kSlice, 0.5f);
  }
  // Checking both channels catches a restart that reached the first kernel alone.
  for (UInt32 c = 0; c < 2; ++c) EXPECT_EQ(host.Output()[c], expected) << c;
}

// A setting still at its start value adds no key, so the count goes from 6 to 7 with the
// fundamental and to 8 with the method.
TEST_F(QueloSuppressionSettings, DefaultStateKeepsItsSixKeysOthersAddOurOwn) {
  EXPECT_EQ(CFDictionaryGetCount(SavedState().get()), 6);

  // 59.94 has no exact binary form, so it comes back equal only if neither the dictionary nor the
  // file's text loses precision.
  ASSERT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, Float32(59.94f)), noErr);
  auto fundamentalOnly = SavedState();
  EXPECT_EQ(CFDictionaryGetCount(fundamentalOnly.get()), 7);
  EXPECT_FALSE(CFDictionaryGetValue(fundamentalOnly.get(), CFSTR("method")));
  ASSERT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
  auto both = SavedState();
  EXPECT_EQ(CFDictionaryGetCount(both.get()), 8);
  const auto* data = static_cast<CFDataRef>(CFDictionaryGetValue(both.get(), CFSTR("data")));
  EXPECT_EQ(CFDataGetLength(data), 20) << "the parameter blob is untouched";

  // Into a fresh instance, directly and through a preset file.
  TestHost fresh(RegisterQuelo());
  // Registered before the restore, which must announce the changed method just as a Set does.
  ASSERT_EQ(fresh.Listen(kQueloProperty_Method), noErr);
  ASSERT_EQ(Restore(fresh, both.get()), noErr);
  EXPECT_EQ(fresh.NotificationCount(kQueloProperty_Method), 1u);
  UInt32 method = 0;
  Float32 hz = 0;
  ASSERT_EQ(fresh.Get(kQueloProperty_Method, kAudioUnitScope_Global, 0, method), noErr);
  ASSERT_EQ(fresh.Get(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, hz), noErr);
  EXPECT_EQ(method, 1u);
  EXPECT_EQ(hz, 59.94f);

  const std::string path = (std::filesystem::temp_directory_path() / "quelo-settings-test.aupreset").string();
  ASSERT_TRUE(WritePresetFile(path, both.get()).ok());
  CFDictionaryRef read = nullptr;
  ASSERT_TRUE(ReadPresetFile(path, &read).ok());
  cf::Owned<CFDictionaryRef> fromFile(read);
  std::filesystem::remove(path);
  // A third instance, so its settings can come only from the file and not from the direct restore
  // above.
  TestHost another(RegisterQuelo());
  ASSERT_EQ(Restore(another, fromFile.get()), noErr);
  ASSERT_EQ(another.Get(kQueloProperty_Method, kAudioUnitScope_Global, 0, method), noErr);
  ASSERT_EQ(another.Get(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, hz), noErr);
  EXPECT_EQ(method, 1u);
  EXPECT_EQ(hz, 59.94f);

  // A default state brings a configured instance back to the start.
  TestHost plain(RegisterQuelo());
  // SavedState reads from the fixture's host, which is already configured here, so the default
  // state is taken from an untouched instance.
  auto defaults = [&] {
    CFPropertyListRef state = nullptr;
    EXPECT_EQ(plain.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
    return cf::Owned<CFDictionaryRef>(static_cast<CFDictionaryRef>(state));
  }();
  // The default state lacks both keys. Absent keys must bring back the start values and not leave
  // tracking and 59.94 Hz in place.
  ASSERT_EQ(Restore(host, defaults.get()), noErr);
  EXPECT_EQ(Method(), 0u);
  EXPECT_EQ(Fundamental(), 236.5f);
}

// A key of ours that is absent, of the wrong kind or out of range restores
// the start value; the rest of the state is applied as usual.
TEST_F(QueloSuppressionSettings, UnusableKeysRestoreTheStartValues) {
  // Saved before a setting is changed, so it holds neither key, and a null in a case below really
  // leaves that key out.
  auto base = SavedState();
  struct Case {
    const char* name;
    CFTypeRef method;       // null: absent
    CFTypeRef fundamental;  // null: absent
  };
  const SInt32 two = 2, one = 1;
  const Float32 tooLow = 20.0f, half = 0.5f;
  // Stored as a Float64 although the property is a Float32, so the restore has to accept a number
  // of the wider type.
  const Float64 fifty = 50.0;
  cf::Owned<CFNumberRef> methodTwo(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));
  cf::Owned<CFNumberRef> methodOne(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  cf::Owned<CFNumberRef> methodHalf(CFNumberCreate(nullptr, kCFNumberFloat32Type, &half));
  cf::Owned<CFNumberRef> hzTooLow(CFNumberCreate(nullptr, kCFNumberFloat32Type, &tooLow));
  cf::Owned<CFNumberRef> hzFifty(CFNumberCreate(nullptr, kCFNumberFloat64Type, &fifty));
  // The cases hold bare references, so the Owned numbers above must outlive this array.
  const Case cases[] = {
      {"text under both", CFSTR("tracking"), CFSTR("50")},
      {"method out of range, fundamental too low", methodTwo.get(), hzTooLow.get()},
      {"method as a fraction", methodHalf.get(), nullptr},
      {"usable ones", methodOne.get(), hzFifty.get()},
  };
  for (const Case& c : cases) {
    // Each round begins at tracking and 120 Hz, which no case expects afterwards as a pair, so a
    // restore that ignored the keys would fail.
    ASSERT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(1)), noErr);
    ASSERT_EQ(host.Set(kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, Float32(120)), noErr);
    // The copy keeps one case's keys out of the next, and a capacity of 0 sets no limit on adding
    // them.
    cf::Owned<CFMutableDictionaryRef> state(CFDictionaryCreateMutableCopy(nullptr, 0, base.get()));
    if (c.method) CFDictionarySetValue(state.get(), CFSTR("method"), c.method);
    if (c.fundamental) CFDictionarySetValue(state.get(), CFSTR("fundamental"), c.fundamental);
    ASSERT_EQ(Restore(host, state.get()), noErr) << c.name;
    // Comparing the pointer picks out the last case, the one with usable values. The others expect
    // method 0 and 236.5 Hz; the text "50" is not converted to a number.
    const bool usable = c.method == methodOne.get();
    EXPECT_EQ(Method(), usable ? 1u : 0u) << c.name;
    EXPECT_EQ(Fundamental(), usable ? 50.0f : 236.5f) << c.name;
  }
}

}  // namespace
}  // namespace quelo::test
