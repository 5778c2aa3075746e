// Memory runs out at every allocation of an initialise and of a restore in
// turn (allocation k fails, for every k until the call succeeds; the open
// is covered by quelo_open_failure_test). Each failure answers -108, leaves
// nothing behind once the unit is closed, and the unit carries on: it
// initialises, renders, saves and restores as if nothing had happened.
#include <gtest/gtest.h>

#include <cmath>

#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_live_objects.h"
#include "platform/cf/cf_owned.h"
#include "platform/core_foundation.h"
#include "tests/au/quelo/failing_allocator.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

constexpr UInt32 kSlice = 512;

bool OpenNothing(const char*) { return false; }

// Fails allocation k of `call` for k = 0, 1, ... and hands each status to
// `check`, until the call succeeds. Returns how many calls failed.
template <typename Call, typename Check>
int64_t FailEachAllocation(Call&& call, Check&& check) {
  for (int64_t k = 0;; ++k) {
    FailAllocationAfter(k);
    const OSStatus status = call();
    StopFailingAllocations();
    if (status == noErr) return k;
    check(k, status);
  }
}

bool RendersFinite(TestHost& host) {
  host.ClearOutput();
  if (host.RenderAll(4 * kSlice, kSlice) != noErr) return false;
  for (const Signal& channel : host.Output()) {
    for (float s : channel) {
      if (!std::isfinite(s)) return false;
    }
  }
  return !host.Output().empty();
}

// A state that touches everything a restore can allocate for: parameters,
// the preset name and element names that grow the input scope.
cf::Owned<CFPropertyListRef> RichState(TestHost& host) {
  EXPECT_EQ(host.SetParameter(0, 0.75f), noErr);
  const CFStringRef name = CFSTR("Evening");
  const AUPreset preset{-1, name};
  EXPECT_EQ(host.Set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
  CFPropertyListRef state = nullptr;
  EXPECT_EQ(host.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state), noErr);
  cf::Owned<CFMutableDictionaryRef> withNames(
      CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(state)));
  CFRelease(state);
  const void* indexKeys[] = {CFSTR("3")};
  const void* names[] = {CFSTR("Side chain")};
  cf::Owned<CFDictionaryRef> inputNames(CFDictionaryCreate(
      nullptr, indexKeys, names, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const void* scopeKeys[] = {CFSTR("1")};
  const void* scopes[] = {inputNames.get()};
  cf::Owned<CFDictionaryRef> byScope(CFDictionaryCreate(
      nullptr, scopeKeys, scopes, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(withNames.get(), CFSTR("element-name"), byScope.get());
  return cf::Owned<CFPropertyListRef>(withNames.release());
}

class QueloOutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWorkspaceUrlOpener(&OpenNothing);
    {  // process-wide constants are made once, on first use
      TestHost warmUp(RegisterQuelo());
      state = RichState(warmUp);
      const CFPropertyListRef offered = state.get();
      EXPECT_EQ(warmUp.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, offered), noErr);
    }
    liveAllocations = LiveAllocations();
    liveObjects = cf::LiveObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(LiveAllocations(), liveAllocations) << "memory left behind";
    EXPECT_EQ(cf::LiveObjectCount(), liveObjects) << "objects left behind";
    SetWorkspaceUrlOpener(nullptr);
  }

  cf::Owned<CFPropertyListRef> state;
  int64_t liveAllocations = 0;
  CFIndex liveObjects = 0;
};

TEST_F(QueloOutOfMemory, InitialiseFailsCleanlyAtEveryAllocation) {
  TestHost host(RegisterQuelo());
  ASSERT_EQ(host.OpenStatus(), noErr);
  ASSERT_EQ(host.SetFormats(48000.0, 2, 2), noErr);
  ASSERT_EQ(host.ConnectInput({Signal(4 * kSlice, 0.25f), Signal(4 * kSlice, -0.25f)}), noErr);
  host.SetRecordOutput(true);
  const int64_t failures = FailEachAllocation(
      [&] { return host.Initialize(); },
      [&](int64_t k, OSStatus status) {
        ASSERT_EQ(status, kAudio_MemFullError) << "allocation " << k;
        // Still a unit: a render is refused until an initialise succeeds,
        // which it then does, and the unit renders.
        ASSERT_EQ(host.Render(kSlice), kAudioUnitErr_Uninitialized) << "allocation " << k;
        ASSERT_EQ(host.Initialize(), noErr) << "allocation " << k;
        ASSERT_TRUE(RendersFinite(host)) << "allocation " << k;
        ASSERT_EQ(host.Uninitialize(), noErr);
      });
  EXPECT_GT(failures, 10);  // kernels, processors, their buffers, the render buffers
  EXPECT_TRUE(RendersFinite(host));
}

TEST_F(QueloOutOfMemory, RestoreFailsCleanlyAtEveryAllocation) {
  const CFPropertyListRef offered = state.get();
  int64_t failures = 0;
  {
    TestHost host(RegisterQuelo());
    ASSERT_EQ(host.SetFormats(44100.0, 1, 1), noErr);
    ASSERT_EQ(host.ConnectInput({Signal(4 * kSlice, 0.25f)}), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    failures = FailEachAllocation(
        [&] { return host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, offered); },
        [&](int64_t k, OSStatus status) {
          ASSERT_EQ(status, kAudio_MemFullError) << "allocation " << k;
          ASSERT_TRUE(RendersFinite(host)) << "allocation " << k;
          CFPropertyListRef saved = nullptr;
          ASSERT_EQ(host.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
          CFRelease(saved);
        });
    EXPECT_GT(failures, 2);
    EXPECT_EQ(host.Parameter(0), 0.75f);
    UInt32 inputs = 0;
    EXPECT_EQ(host.Get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, inputs), noErr);
    EXPECT_EQ(inputs, 4u);  // the restored name of input 3 grew the scope
    EXPECT_TRUE(RendersFinite(host));
  }
}

// A constant string is made on first use and kept for good; a first use
// that runs out of memory half way must not lose what it had made.
TEST_F(QueloOutOfMemory, ConstantStringFirstMadeUnderPressureLeavesNothing) {
  for (int64_t k = 0;; ++k) {
    const int64_t before = LiveAllocations();
    FailAllocationAfter(k);
    try {
      CFStringMakeConstantString("made while memory runs out");
      StopFailingAllocations();
      break;
    } catch (const std::bad_alloc&) {
      StopFailingAllocations();
      ASSERT_EQ(LiveAllocations(), before) << "allocation " << k;
    }
  }
  liveAllocations = LiveAllocations();  // the constant stays, as constants do
}

}  // namespace
}  // namespace quelo::test
