// QueloEntry as the Component Manager and hosts call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "au/quelo/quelo_entry.h"
#include "au/quelo/quelo_registration.h"
#include "cpu/denormal_guard.h"
#include "dsp/spectral_processor.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_live_objects.h"
#include "platform/core_foundation.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Drives the Quelo unit through its component entry, its property and parameter calls and its fast
// dispatch functions, and pins down the status each bad argument earns. The fixture opens a new
// unit for each test and leaves it uninitialised, so those tests stop short of audio. The
// end-to-end test builds its own hosts, takes them through formats, input and initialise, and
// compares the rendered samples with SpectralProcessors fed directly. While tests run, a
// process-wide URL opener that opens nothing and answers false is installed, and it is taken out
// again afterwards.
bool OpenNothing(const char*) { return false; }

class QueloEntryTest : public ::testing::Test {
 protected:
  // Set for the suite and not in SetUp, because the host member opens its component while the
  // fixture is constructed, which GoogleTest does before SetUp; an opener set there would come
  // after the open.
  static void SetUpTestSuite() { SetWorkspaceUrlOpener(&OpenNothing); }
  static void TearDownTestSuite() { SetWorkspaceUrlOpener(nullptr); }
  void SetUp() override { ASSERT_EQ(host.OpenStatus(), noErr); }
  AudioUnit Unit() const { return host.Unit(); }

  TestHost host{RegisterQuelo()};
};

TEST_F(QueloEntryTest, RegistrationNamesTheComponent) {
  ComponentDescription description{};
  ASSERT_EQ(GetComponentInfo(Unit(), &description, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(description.componentType, FourCharCodeOf("aufx"));
  EXPECT_EQ(description.componentSubType, kQueloDescription.componentSubType);
  EXPECT_EQ(description.componentManufacturer, kQueloDescription.componentManufacturer);
  EXPECT_STREQ(GetComponentDisplayName(RegisterQuelo()), "Quelo");
  // A search from the start of the registry must arrive at the component RegisterQuelo returns,
  // which also requires repeated calls of RegisterQuelo to give the same component.
  EXPECT_EQ(FindNextComponent(nullptr, &kQueloDescription), RegisterQuelo());
}

TEST_F(QueloEntryTest, CanDoListsTheSelectorTable) {
  // The range runs past both ends of the table and over its gaps, so 0, 8, 12, 13, 19 and 20 must
  // be answered with 0 just as -6 and -5 are.
  for (SInt16 selector = -6; selector <= 20; ++selector) {
    const bool answered = (selector >= -4 && selector <= -1) || (selector >= 1 && selector <= 7) ||
                          (selector >= 9 && selector <= 11) || (selector >= 14 && selector <= 18);
    EXPECT_EQ(CallComponentCanDo(Unit(), selector), answered ? 1 : 0) << selector;
  }
  // What CanDo denies must also be refused when called: 19 lies beyond the last answered selector,
  // 8 in a gap between two answered ones.
  EXPECT_EQ(CallComponentSelector(Unit(), SInt16{19}), badComponentSelector);
  EXPECT_EQ(CallComponentSelector(Unit(), SInt16{8}), badComponentSelector);
}

TEST_F(QueloEntryTest, EveryRequestButOpenNeedsAStoredUnit) {
  // Open (-1) is left out since it is the request that creates the unit. 19 is in the list
  // although the table does not answer it: without storage it gives the parameter error and not
  // badComponentSelector, so the storage check comes before the selector is looked up.
  for (SInt16 selector : {-4, -3, -2, 1, 2, 3, 4, 5, 6, 7, 9, 10, 14, 17, 19}) {
    ComponentParameters params{selector, 0, {}};
    EXPECT_EQ(QueloEntry(&params, nullptr), kAudio_ParamError) << selector;
  }
}

TEST_F(QueloEntryTest, GetPropertySizeAndDataPointerRules) {
  Float64 rate = 0;
  UInt32 size = sizeof rate;
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                 &rate, nullptr),
            kAudio_ParamError);
  // A size of 0 is an error only together with a data pointer; the same 0 with a null pointer, in
  // the call after this one, is a plain question for the size.
  size = 0;
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                 &rate, &size),
            kAudio_ParamError);
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                 nullptr, &size),
            noErr);
  EXPECT_EQ(size, 8u) << "no data pointer: the size is answered";
  size = 64;
  ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                 &rate, &size),
            noErr);
  EXPECT_EQ(size, 8u) << "a larger buffer learns the property's size";
  EXPECT_EQ(rate, 44100.0);

  // A partial get fills the first bytes and leaves the size alone.
  AudioUnitParameterInfo whole{};
  UInt32 wholeSize = sizeof whole;
  ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 0, &whole, &wholeSize),
            noErr);
  unsigned char part[12];
  // The fill makes a stray write visible: the caller offers 8 of the 12 bytes, so byte 8 must
  // still read 0xAB after the get.
  std::memset(part, 0xAB, sizeof part);
  size = 8;
  ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 0, part, &size),
            noErr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::memcmp(part, &whole, 8), 0);
  EXPECT_EQ(part[8], 0xAB) << "nothing past the caller's size";

  // Parameter 1 does not exist, and the size goes in as that of the whole struct, so the 0 found
  // afterwards was written by the failing call.
  size = sizeof whole;
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 1, &whole, &size),
            kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(size, 0u) << "a failed get reports no data";
}

TEST_F(QueloEntryTest, SetPropertyNeedsDataAndSizeTogether) {
  const UInt32 on = 1;
  // One of data and size without the other is a malformed call and gives the parameter error.
  // Neither of them is a well-formed request to remove the value, which gets as far as the
  // property itself, hence the different status in the last case.
  EXPECT_EQ(AudioUnitSetProperty(Unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                                 0, &on, 0),
            kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetProperty(Unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                                 0, nullptr, 4),
            kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetProperty(Unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                                 0, nullptr, 0),
            kAudioUnitErr_InvalidProperty)
      << "bypass has no value to remove";
}

TEST_F(QueloEntryTest, GetParameterChecksItsArguments) {
  Float32 value = 0;
  // The first call has a good pointer and an unknown parameter, the second a known parameter and
  // no place for the value, so each status has a single cause.
  EXPECT_EQ(AudioUnitGetParameter(Unit(), 1, kAudioUnitScope_Global, 0, &value),
            kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitGetParameter(Unit(), 0, kAudioUnitScope_Global, 0, nullptr),
            kAudio_ParamError);
}

// A caller's buffer too small for a reference the get hands out must not
// leak that reference.
TEST_F(QueloEntryTest, PartialGetsReleaseTheReferencesTheCallerCannotReceive) {
  CFStringRef name = CFStringCreateWithCString(nullptr, "Mine", kCFStringEncodingUTF8);
  ASSERT_EQ(host.Set(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                     AUPreset{-2, name}),
            noErr);
  ASSERT_EQ(host.Set(kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0, name), noErr);
  // Both counts are taken after the two sets, so the references the unit keeps for itself are part
  // of the baseline and only those leaked by the gets would show.
  const CFIndex held = CFGetRetainCount(name);
  const CFIndex objects = cf::LiveObjectCount();

  unsigned char bytes[16];
  // 4 bytes hold just the preset number; 12 end inside the name pointer, which starts at byte 8
  // where pointers take eight bytes. In neither case does the caller get a reference it could
  // release.
  for (UInt32 size : {4u, 12u}) {
    UInt32 ioSize = size;
    ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_PresentPreset,
                                   kAudioUnitScope_Global, 0, bytes, &ioSize),
              noErr);
    EXPECT_EQ(ioSize, size);
  }
  UInt32 ioSize = 4;
  ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ElementName, kAudioUnitScope_Output,
                                 0, bytes, &ioSize),
            noErr);
  ioSize = 4;
  // This get builds a new dictionary, and 4 bytes cannot carry its pointer. If it were not
  // released, the live object count would stay above the baseline.
  ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                 bytes, &ioSize),
            noErr);
  EXPECT_EQ(CFGetRetainCount(name), held);
  EXPECT_EQ(cf::LiveObjectCount(), objects) << "the saved dictionary was released";

  // A whole get hands over one reference.
  AUPreset preset{};
  ASSERT_EQ(host.Get(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, preset), noErr);
  EXPECT_EQ(preset.presetNumber, -2);
  EXPECT_EQ(CFGetRetainCount(name), held + 1);
  // Two releases with different owners: this one gives back the reference the whole get handed
  // over, the next one the reference from creating the string.
  CFRelease(preset.presetName);
  CFRelease(name);
}

TEST_F(QueloEntryTest, FastDispatchEntriesCheckTheirArguments) {
  void* entries[3] = {};
  const SInt16 selectors[] = {kAudioUnitGetParameterSelect, kAudioUnitSetParameterSelect,
                              kAudioUnitRenderSelect};
  for (int i = 0; i < 3; ++i) {
    UInt32 size = sizeof(void*);
    // For this property the element argument carries the selector whose direct function is wanted.
    // A selector without one, such as reset below, is therefore reported as an invalid element.
    ASSERT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_FastDispatch,
                                   kAudioUnitScope_Global, selectors[i], &entries[i], &size),
              noErr);
    ASSERT_NE(entries[i], nullptr);
  }
  void* none = nullptr;
  UInt32 size = sizeof none;
  EXPECT_EQ(AudioUnitGetProperty(Unit(), kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                 kAudioUnitResetSelect, &none, &size),
            kAudioUnitErr_InvalidElement);

  auto getParameter = reinterpret_cast<AudioUnitGetParameterProc>(entries[0]);
  auto setParameter = reinterpret_cast<AudioUnitSetParameterProc>(entries[1]);
  auto render = reinterpret_cast<AudioUnitRenderProc>(entries[2]);
  // The direct functions take the unit's storage as first argument, not the component instance, so
  // they bypass the entry and have to check for null themselves.
  void* storage = GetComponentInstanceStorage(Unit());
  Float32 value = 0;
  EXPECT_EQ(getParameter(nullptr, 0, 0, 0, &value), kAudio_ParamError);
  EXPECT_EQ(getParameter(storage, 0, 0, 0, nullptr), kAudio_ParamError);
  EXPECT_EQ(getParameter(storage, 1, 0, 0, &value), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(setParameter(nullptr, 0, 0, 0, 0.25f, 0), kAudio_ParamError);
  EXPECT_EQ(setParameter(storage, 0, 0, 0, 0.25f, 0), noErr);
  ASSERT_EQ(getParameter(storage, 0, 0, 0, &value), noErr);
  EXPECT_EQ(value, 0.25f);
  AudioTimeStamp timeStamp{};
  std::byte list[AudioBufferListSize(2)] = {};
  auto* buffers = reinterpret_cast<AudioBufferList*>(list);
  buffers->mNumberBuffers = 2;
  // One pointer is null at a time. The last call has storage, time stamp and buffers in place and
  // gets Uninitialized, which shows that the argument checks come before the state check, as this
  // unit was never initialised.
  EXPECT_EQ(render(nullptr, nullptr, &timeStamp, 0, 16, buffers), kAudio_ParamError);
  EXPECT_EQ(render(storage, nullptr, nullptr, 0, 16, buffers), kAudio_ParamError);
  EXPECT_EQ(render(storage, nullptr, &timeStamp, 0, 16, nullptr), kAudio_ParamError);
  EXPECT_EQ(render(storage, nullptr, &timeStamp, 0, 16, buffers), kAudioUnitErr_Uninitialized)
      << "a null flags pointer is replaced, and the unit's own checks run";
}

// The whole road as a host takes it, against two processors fed directly.
TEST(QueloEndToEnd, TenSecondsOfStereoMatchDirectProcessorsThroughBothRenderEntries) {
  // This test does not use the fixture, so it installs and removes the opener itself.
  SetWorkspaceUrlOpener(&OpenNothing);
  constexpr double kRate = 48000;
  const size_t length = 10 * static_cast<size_t>(kRate);
  const std::vector<Signal> input = {Mix(Drone(kRate, length, 0.2f), Tone(kRate, length, 1000, 0.3f)),
                                     Mix(Drone(kRate, length, 0.1f, 4800),
                                         Tone(kRate, length, 3000, 0.2f))};
  std::vector<Signal> expected;
  {
    // The comparison below is for exact equality, so the direct processors must treat denormals as
    // a render does.
    DenormalGuard asInARender;
    for (const Signal& channel : input) {
      SpectralProcessor processor;
      processor.InitForRate(static_cast<float>(kRate));
      Signal out(length);
      // One processor per channel takes the 480000 samples in a single call. The hosts below never
      // set the intensity, so a match also requires the unit to start at 0.5.
      processor.Process(static_cast<int64_t>(length), channel.data(), out.data(), 0.5f);
      expected.push_back(std::move(out));
    }
  }
  // The seven slices add up to 4622 frames, so their borders drift against the processor's frames.
  // After 103 rounds 3934 frames remain; six more slices leave 468, and std::min cuts the last
  // 1156 down to that.
  const UInt32 slices[] = {1156, 512, 1, 1000, 64, 733, 1156};
  for (bool fastDispatch : {false, true}) {
    TestHost host{RegisterQuelo()};
    ASSERT_EQ(host.OpenStatus(), noErr);
    ASSERT_EQ(host.SetFormats(kRate, 2, 2), noErr);
    ASSERT_EQ(host.ConnectInput(input), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
    if (fastDispatch) {
      ASSERT_TRUE(host.UseFastDispatchRender());
    }
    for (size_t done = 0, k = 0; done < length; ++k) {
      const UInt32 frames =
          std::min<UInt32>(slices[k % std::size(slices)], static_cast<UInt32>(length - done));
      ASSERT_EQ(host.Render(frames), noErr);
      done += frames;
    }
    // Compared sample for sample: neither the slicing nor the choice of render entry may change a
    // single value.
    EXPECT_EQ(host.Output()[0], expected[0]) << (fastDispatch ? "fast dispatch" : "entry");
    EXPECT_EQ(host.Output()[1], expected[1]) << (fastDispatch ? "fast dispatch" : "entry");
  }
  SetWorkspaceUrlOpener(nullptr);
}

}  // namespace
}  // namespace quelo::test
