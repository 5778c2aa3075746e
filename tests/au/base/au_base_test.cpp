// The base services as a host sees them, through a gain effect built on
// them (tests/au/test_effect.h).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "cpu/denormal_guard.h"
#include "platform/cf/cf_owned.h"
#include "platform/core_foundation.h"
#include "tests/au/base/test_effect.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

// Drives one effect unit through host calls and checks the status codes, output samples, flags and
// notifications that come back. The fixture gives each test its own TestHost; a test sets formats
// while the unit is uninitialised, since they are locked afterwards, and a render needs both an
// initialised unit and a connected input. Effect() reaches the object behind the unit for what no
// property reports: kernels alive, the kernel calls made and the resets. Input mostly comes from
// Ramp, whose neighbouring samples differ by 1 (length 3 from 5 gives 5, 6, 7), so a shifted or
// swapped sample shows in a comparison.
Signal Ramp(size_t length, float start = 1.0f) {
  Signal signal(length);
  std::iota(signal.begin(), signal.end(), start);
  return signal;
}

// GoogleTest builds a new fixture object for each test, so formats, parameters and listeners set
// in one test never reach the next.
class AUBaseTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a unit that failed
  // to open.
  void SetUp() override { ASSERT_EQ(host.OpenStatus(), noErr); }

  // Stereo 48 kHz, connected to two ramps, initialised.
  void ReadyStereo() {
    ASSERT_EQ(host.SetFormats(48000, 2, 2), noErr);
    // The channels share no value: the first runs from 1 to 4096, the second from -4096 to -1, so
    // swapped channels cannot pass a comparison.
    ASSERT_EQ(host.ConnectInput({Ramp(4096), Ramp(4096, -4096.0f)}), noErr);
    ASSERT_EQ(host.Initialize(), noErr);
  }
  // The reference is good only while the unit is open, because closing the unit deletes the
  // object.
  TestEffect& Effect() { return *host.Storage<TestEffect>(); }

  // Opened by the member initialiser, before SetUp runs; that is why SetUp only has to look at the
  // stored status.
  TestHost host{RegisterTestEffect()};
};

// --- Formats, initialise, kernels ---------------------------------------------

TEST_F(AUBaseTest, DefaultsAreStereo44100AndSlicesOf1156) {
  AudioStreamBasicDescription format{};
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    ASSERT_EQ(host.Get(kAudioUnitProperty_StreamFormat, scope, 0, format), noErr);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mFormatFlags & kAudioFormatFlagIsNonInterleaved,
              kAudioFormatFlagIsNonInterleaved);
  }
  UInt32 maxFrames = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, maxFrames),
            noErr);
  // This default is the limit that a later test oversteps by one frame when it asks for 1157.
  EXPECT_EQ(maxFrames, 1156u);
}

// Each case starts from a valid mono format and spoils it in one respect, so a refusal can be
// traced to that respect. The accepted sets that follow show that the rate and the channel count
// are otherwise free.
TEST_F(AUBaseTest, RefusesFormatsOtherThanNonInterleavedNativeFloat) {
  struct Case {
    const char* what;
    void (*change)(AudioStreamBasicDescription&);
  };
  // The lambdas capture nothing, so each converts to the plain function pointer in Case. The
  // 64-bit case raises the byte counts to 8 along with the bit depth, so the format stays
  // consistent and only its sample width is at issue.
  const Case cases[] = {
      {"integer", [](auto& f) { f.mFormatFlags = kAudioFormatFlagIsSignedInteger | 32; }},
      {"interleaved", [](auto& f) { f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved; }},
      {"big-endian", [](auto& f) { f.mFormatFlags |= kAudioFormatFlagIsBigEndian; }},
      {"64-bit", [](auto& f) { f.mBitsPerChannel = 64, f.mBytesPerFrame = f.mBytesPerPacket = 8; }},
      {"not pcm", [](auto& f) { f.mFormatID = FourCharCodeOf("aac "); }},
      {"no channels", [](auto& f) { f.mChannelsPerFrame = 0; }},
      {"rate 0", [](auto& f) { f.mSampleRate = 0; }},
      {"rate NaN", [](auto& f) { f.mSampleRate = std::nan(""); }},
  };
  for (const Case& c : cases) {
    // Made anew in each round; otherwise the changes of earlier cases would pile up and hide which
    // one caused the refusal.
    AudioStreamBasicDescription format = CanonicalStreamFormat(48000, 1);
    c.change(format);
    EXPECT_EQ(host.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, format),
              kAudioUnitErr_FormatNotSupported)
        << c.what;
  }
  // Seven input channels are accepted although the output still has two: a set looks at one format
  // alone, and the counts are compared only at initialise.
  EXPECT_EQ(host.SetFormat(kAudioUnitScope_Input, 22050, 7), noErr);
  EXPECT_EQ(host.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, 96000.0), noErr);
  Float64 rate = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate), noErr);
  EXPECT_EQ(rate, 96000.0);
  // The two refusals differ: the global scope carries no stream format at all, while the input
  // scope does but has no element 1.
  EXPECT_EQ(host.SetFormat(kAudioUnitScope_Global, 48000, 2), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(host.Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1,
                     CanonicalStreamFormat(48000, 1)),
            kAudioUnitErr_InvalidElement);
}

TEST_F(AUBaseTest, InitialiseNeedsEqualChannelCountsAndMakesOneKernelPerChannel) {
  // Both formats are valid by themselves, so the sets succeed and the mismatch of 2 and 1 surfaces
  // at initialise, which must leave no kernel behind.
  ASSERT_EQ(host.SetFormats(48000, 2, 1), noErr);
  EXPECT_EQ(host.Initialize(), kAudioUnitErr_FormatNotSupported);
  EXPECT_EQ(Effect().KernelCount(), 0u);

  // That the formats can be set again also proves that the failed initialise did not leave the
  // unit locked.
  ASSERT_EQ(host.SetFormats(48000, 3, 3), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  ASSERT_EQ(Effect().KernelCount(), 3u);
  for (UInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Effect().Kernel(i)->GetChannelNum(), i);
    EXPECT_EQ(Effect().Kernel(i)->IsLastChannel(), i == 2);
  }
  EXPECT_EQ(host.Initialize(), noErr) << "initialising twice is harmless";
  // Counts living kernel objects rather than the unit's list, so a second set built beside the
  // first would show here as 6.
  EXPECT_EQ(Effect().kernelsAlive, 3);

  ASSERT_EQ(host.Uninitialize(), noErr);
  EXPECT_EQ(Effect().kernelsAlive, 0);
  EXPECT_EQ(host.Uninitialize(), noErr);
}

TEST_F(AUBaseTest, FormatAndSliceLimitAreFixedWhileInitialised) {
  ReadyStereo();
  EXPECT_EQ(host.SetFormat(kAudioUnitScope_Output, 44100, 2), kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(host.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, 44100.0),
            kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(host.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 64u),
            kAudioUnitErr_PropertyNotWritable);
  // Starts as true so that the false expected below must have been written by the call.
  Boolean writable = true;
  UInt32 size = 0;
  ASSERT_EQ(AudioUnitGetPropertyInfo(host.Unit(), kAudioUnitProperty_StreamFormat,
                                     kAudioUnitScope_Input, 0, &size, &writable),
            noErr);
  // The size of the stream description: one 8-byte rate and eight 4-byte fields, 8 + 32 = 40.
  EXPECT_EQ(size, 40u);
  EXPECT_FALSE(writable);

  // Uninitialising lifts the lock but keeps the input connection: the render below succeeds
  // without connecting again.
  ASSERT_EQ(host.Uninitialize(), noErr);
  EXPECT_EQ(host.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 64u),
            noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  // The limit is inclusive: 64 frames pass and 65 are refused.
  EXPECT_EQ(host.Render(64), noErr);
  EXPECT_EQ(host.Render(65), kAudioUnitErr_TooManyFramesToProcess);
}

// --- Render checks --------------------------------------------------------------

TEST_F(AUBaseTest, RenderRefusesBadRequests) {
  ASSERT_EQ(host.SetFormats(48000, 2, 2), noErr);
  // Neither initialised nor connected at this point, so the status also fixes the order of the
  // checks: initialisation is tested before the connection.
  EXPECT_EQ(host.Render(16), kAudioUnitErr_Uninitialized);
  ASSERT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(host.Render(16), kAudioUnitErr_NoConnection);
  // The input may be connected while the unit is initialised; only then do the later checks of the
  // request come into reach.
  ASSERT_EQ(host.ConnectInput({Ramp(64), Ramp(64)}), noErr);
  EXPECT_EQ(host.Render(1157), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(host.Render(16, true, 1), kAudio_ParamError) << "buffer count below channels";
  EXPECT_EQ(host.Render(16, true, 3), kAudio_ParamError) << "buffer count above channels";

  float left[16], right[16];
  // AudioBufferList declares room for one buffer only, so a list of two is laid over a byte block
  // of the computed size. It must be freed as that byte array, as the last line does.
  AudioBufferList* list = reinterpret_cast<AudioBufferList*>(new std::byte[AudioBufferListSize(2)]);
  list->mNumberBuffers = 2;
  // One channel per buffer; 16 floats make 64 bytes, exactly what a slice of 16 frames needs.
  list->mBuffers[0] = {1, sizeof left, left};
  list->mBuffers[1] = {1, sizeof right, right};
  AudioTimeStamp timeStamp{};
  AudioUnitRenderActionFlags flags = 0;
  EXPECT_EQ(AudioUnitRender(host.Unit(), &flags, nullptr, 0, 16, list), kAudio_ParamError);
  EXPECT_EQ(AudioUnitRender(host.Unit(), &flags, &timeStamp, 0, 16, nullptr), kAudio_ParamError);
  EXPECT_EQ(AudioUnitRender(host.Unit(), &flags, &timeStamp, 1, 16, list),
            kAudioUnitErr_InvalidElement);
  // 8 bytes hold two floats where the slice needs sixteen. The size is put back afterwards so that
  // the next call can fail for no other reason.
  list->mBuffers[1].mDataByteSize = 8;
  EXPECT_EQ(AudioUnitRender(host.Unit(), &flags, &timeStamp, 0, 16, list), kAudio_ParamError)
      << "a buffer too small for the slice";
  list->mBuffers[1].mDataByteSize = sizeof right;
  EXPECT_EQ(AudioUnitRender(host.Unit(), nullptr, &timeStamp, 0, 16, list), noErr)
      << "null flags use a local word";
  // The ramp starts at 1 and the gain is still 1, so index 15 holds 16.
  EXPECT_EQ(left[15], 16.0f);
  delete[] reinterpret_cast<std::byte*>(list);
}

// A restored state may name output elements the unit did not have, which
// makes them; made after the initialise, they have no render buffers, and a
// render of such a bus is refused like one of a bus that does not exist.
TEST_F(AUBaseTest, RenderRefusesAnOutputBusMadeAfterInitialise) {
  // Initialising comes before the restore on purpose: the new output element must appear when the
  // render buffers already exist.
  ReadyStereo();
  CFPropertyListRef saved = nullptr;
  ASSERT_EQ(host.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, saved), noErr);
  // A copy of the unit's own state keeps its other entries as they were, so the restore differs
  // from the saved state only in the element names.
  cf::Owned<CFMutableDictionaryRef> state(
      CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(saved)));
  CFRelease(saved);
  // The dictionaries nest as scope, element, name: "element-name" holds {"2": {"1": "Aux"}}, which
  // names element 1 of scope 2, the output scope.
  const void* elementKeys[] = {CFSTR("1")};
  const void* names[] = {CFSTR("Aux")};
  cf::Owned<CFDictionaryRef> outputNames(CFDictionaryCreate(
      nullptr, elementKeys, names, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const void* scopeKeys[] = {CFSTR("2")};
  const void* scopes[] = {outputNames.get()};
  cf::Owned<CFDictionaryRef> byScope(CFDictionaryCreate(
      nullptr, scopeKeys, scopes, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(state.get(), CFSTR("element-name"), byScope.get());
  const CFPropertyListRef restored = state.get();
  ASSERT_EQ(host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, restored), noErr);
  UInt32 outputs = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, outputs), noErr);
  // Shows that the restore really made the element. Without this check, the refusal below could
  // simply mean that bus 1 does not exist.
  ASSERT_EQ(outputs, 2u);

  float left[16], right[16];
  std::vector<std::byte> storage(AudioBufferListSize(2));
  auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
  list->mNumberBuffers = 2;
  list->mBuffers[0] = {1, sizeof left, left};
  list->mBuffers[1] = {1, sizeof right, right};
  AudioTimeStamp timeStamp{};
  AudioUnitRenderActionFlags flags = 0;
  EXPECT_EQ(AudioUnitRender(host.Unit(), &flags, &timeStamp, 1, 16, list),
            kAudioUnitErr_InvalidElement);
  EXPECT_EQ(host.Render(16), noErr) << "bus 0 renders as before";
}

TEST_F(AUBaseTest, FirstRenderErrorIsKeptWithOneNotificationUntilRead) {
  ASSERT_EQ(host.Listen(kAudioUnitProperty_LastRenderError), noErr);
  ASSERT_EQ(host.Render(16), kAudioUnitErr_Uninitialized);
  // The second failure finds an error already kept, so it neither replaces it nor notifies again.
  ASSERT_EQ(host.Render(16), kAudioUnitErr_Uninitialized);
  EXPECT_EQ(host.NotificationCount(kAudioUnitProperty_LastRenderError), 1u);
  OSStatus kept = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, kept), noErr);
  EXPECT_EQ(kept, kAudioUnitErr_Uninitialized);
  // The second read must give noErr, since the first one emptied the slot; a later failure can
  // then be kept and announced anew.
  ASSERT_EQ(host.Get(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, kept), noErr);
  EXPECT_EQ(kept, noErr) << "reading the error clears it";
}

// --- Rendering ------------------------------------------------------------------

TEST_F(AUBaseTest, RendersEachChannelThroughItsKernelInPlaceOrNot) {
  ReadyStereo();
  // A gain other than 1 tells processed samples from samples merely copied through.
  ASSERT_EQ(host.SetParameter(0, 2.0f), noErr);
  for (UInt32 inPlace : {1u, 0u}) {
    ASSERT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
              noErr);
    for (bool hostBuffers : {true, false}) {
      // Clearing the output and connecting new ramps separates the four rounds: neither old output
      // nor input overwritten by in-place work can affect the next comparison.
      host.ClearOutput();
      ASSERT_EQ(host.ConnectInput({Ramp(64), Ramp(64, -64.0f)}), noErr);
      ASSERT_EQ(host.Render(64, hostBuffers), noErr);
      for (size_t i = 0; i < 64; ++i) {
        // For i = 3 the channels hold 2 * 4 = 8 and 2 * -61 = -122.
        ASSERT_EQ(host.Output()[0][i], 2.0f * (1.0f + i)) << inPlace << hostBuffers;
        ASSERT_EQ(host.Output()[1][i], 2.0f * (-64.0f + i)) << inPlace << hostBuffers;
      }
    }
  }
}

TEST_F(AUBaseTest, BypassPassesInputThroughAndTurningItOffResetsKernels) {
  ReadyStereo();
  // With a gain of 3, a slice that went through the kernels by mistake could not equal the input.
  ASSERT_EQ(host.SetParameter(0, 3.0f), noErr);
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  for (UInt32 inPlace : {1u, 0u}) {
    ASSERT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
              noErr);
    host.ClearOutput();
    ASSERT_EQ(host.ConnectInput({Ramp(32), Ramp(32, 100.0f)}), noErr);
    // Emptied just before the render, so the check below speaks of this slice alone: a bypassed
    // unit does not call its kernels at all.
    Effect().calls.clear();
    ASSERT_EQ(host.Render(32), noErr);
    EXPECT_TRUE(Effect().calls.empty());
    EXPECT_EQ(host.Output()[0], Ramp(32));
    EXPECT_EQ(host.Output()[1], Ramp(32, 100.0f));
  }
  UInt32 bypassed = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, bypassed), noErr);
  EXPECT_EQ(bypassed, 1u);
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  EXPECT_EQ(Effect().resets, 0) << "no change, no reset";
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0u), noErr);
  // The reset runs on the render thread, before the first processed slice.
  EXPECT_EQ(Effect().resets, 0) << "not on the host's thread";
  Effect().calls.clear();
  // The request to reset, left by switching bypass off, is carried out here and used up, which is
  // why the next render adds no resets.
  ASSERT_EQ(host.Render(32), noErr);
  EXPECT_EQ(Effect().resets, 2) << "one reset per kernel";
  EXPECT_FALSE(Effect().calls.empty());
  ASSERT_EQ(host.Render(32), noErr);
  EXPECT_EQ(Effect().resets, 2) << "once";
  EXPECT_EQ(AudioUnitReset(host.Unit(), kAudioUnitScope_Global, 0), noErr);
  // An explicit reset acts at once, with no render in between: two more resets, one per kernel,
  // make 4.
  EXPECT_EQ(Effect().resets, 4);
}

// Mono with a constant input of 1 makes the test easy to read: each part of the slice is one
// kernel call, and each output sample equals the gain in force at that frame.
TEST_F(AUBaseTest, ScheduledEventsSplitTheSliceAtTheirOffsets) {
  ASSERT_EQ(host.SetFormats(48000, 1, 1), noErr);
  ASSERT_EQ(host.ConnectInput({Signal(256, 1.0f)}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);

  AudioUnitParameterEvent events[2]{};
  events[0].scope = kAudioUnitScope_Global;
  events[0].eventType = kParameterEvent_Immediate;
  // The offset in frames, then the value: from frame 100 the gain is 0.5.
  events[0].eventValues.immediate = {100, 0.5f};
  // The copy carries over the scope and the zeroed element and parameter; the type and the values
  // are then replaced.
  events[1] = events[0];
  events[1].eventType = kParameterEvent_Ramped;
  // Start frame, length, start value and end value: from frame 150 the gain moves from 4 to 8 over
  // 50 frames and gets there at frame 200.
  events[1].eventValues.ramp = {150, 50, 4.0f, 8.0f};
  ASSERT_EQ(AudioUnitScheduleParameters(host.Unit(), events, 2), noErr);
  ASSERT_EQ(host.Render(256), noErr);

  ASSERT_EQ(Effect().calls.size(), 4u);
  // The slice is cut at 100, 150 and 200: 0-100, 100-150, 150-200 and 200-256. The parts add up to
  // the full 256 frames.
  const UInt32 parts[] = {100, 50, 50, 56};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Effect().calls[i].frames, parts[i]);
  const Signal& out = host.Output()[0];
  EXPECT_EQ(out[99], 1.0f);
  EXPECT_EQ(out[100], 0.5f);
  EXPECT_EQ(out[150], 4.0f) << "a ramp starts at its start value";
  EXPECT_EQ(out[200], 8.0f) << "and ends at its end value";
  // The end of the ramp becomes the stored parameter value, so it outlasts the slice and a host
  // reads it back.
  EXPECT_EQ(host.Parameter(0), 8.0f);

  Effect().calls.clear();
  ASSERT_EQ(host.Render(64), noErr);
  EXPECT_EQ(Effect().calls.size(), 1u) << "events belong to one slice";

  events[0].parameter = 7;
  EXPECT_EQ(AudioUnitScheduleParameters(host.Unit(), events, 1), kAudioUnitErr_InvalidParameter);
  // The parameter is made valid again so that the element is the only thing left to refuse.
  events[0].parameter = 0;
  events[0].element = 3;
  EXPECT_EQ(AudioUnitScheduleParameters(host.Unit(), events, 1), kAudioUnitErr_InvalidElement);
}

// The input is flagged silent although its samples are a ramp. The contradiction is deliberate: it
// shows whether the unit zeroed the output, left the samples alone or processed them.
TEST_F(AUBaseTest, SilentInputStaysSilentUnlessAKernelClearsTheFlag) {
  ReadyStereo();
  host.SetInputFlags(kAudioUnitRenderAction_OutputIsSilence);
  struct Case {
    UInt32 inPlace;
    bool kernelClears;
    bool silent;
    bool zeroed;
  };
  // Output that stays silent is zeroed only when not in place; in place the buffer keeps the ramp.
  // Where a kernel clears the flag, the ramp comes out at gain 1, so index 15 reads 16 either way.
  const Case cases[] = {{0, false, true, true},
                        {1, false, true, false},
                        {0, true, false, false},
                        {1, true, false, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, c.inPlace),
              noErr);
    Effect().kernelsClearSilence = c.kernelClears;
    Effect().calls.clear();
    host.ClearOutput();
    ASSERT_EQ(host.ConnectInput({Ramp(16), Ramp(16)}), noErr);
    ASSERT_EQ(host.Render(16), noErr);
    // Kernels run for silent input as well and are told of the silence; that call is their chance
    // to clear the flag.
    EXPECT_TRUE(Effect().calls[0].silenceIn);
    EXPECT_EQ((host.LastFlags() & kAudioUnitRenderAction_OutputIsSilence) != 0, c.silent)
        << c.inPlace << c.kernelClears;
    EXPECT_EQ(host.Output()[0][15], c.zeroed ? 0.0f : 16.0f) << c.inPlace << c.kernelClears;
  }
  host.SetInputFlags(0);
  // The last case left this on. Switched off, the missing flag below can come only from the input
  // and not from a kernel.
  Effect().kernelsClearSilence = false;
  ASSERT_EQ(host.Render(16), noErr);
  EXPECT_FALSE(host.LastFlags() & kAudioUnitRenderAction_OutputIsSilence);
}

#if defined(__SSE__) || defined(__x86_64__)
TEST_F(AUBaseTest, DenormalsAreFlushedDuringRenderAndTheCallersModeRestored) {
  ASSERT_EQ(host.SetFormats(48000, 1, 1), noErr);
  // Below the smallest normal float, which is about 1.2e-38.
  const float tiny = 1e-40f;  // a denormal
  ASSERT_EQ(host.ConnectInput({Signal(8, tiny)}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  const unsigned callerMode = _mm_getcsr();
  // The mask covers the two SSE control bits that flush denormal results to zero and read denormal
  // inputs as zero. Both are cleared first, so finding them set inside the render proves that the
  // render set them.
  _mm_setcsr(callerMode & ~0x8040u);
  ASSERT_EQ(host.Render(8), noErr);
  EXPECT_EQ(host.Output()[0][0], 0.0f) << "denormal input reads as zero";
  EXPECT_EQ(Effect().calls[0].floatMode & 0x8040u, 0x8040u);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
  // 5000 frames exceed the default slice limit, which takes the early return out of the render.
  EXPECT_EQ(host.Render(5000), kAudioUnitErr_TooManyFramesToProcess);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u) << "restored after a refused render too";
  // The control register belongs to the thread, so the mode found at the start is put back for the
  // tests that follow.
  _mm_setcsr(callerMode);
}
#endif

// --- Notifications -----------------------------------------------------------------

OSStatus CountingNotify(void* userData, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                        UInt32, UInt32, AudioBufferList*) {
  // `userData` must point to a vector that outlives the registration. Only the flags are kept, one
  // entry per call, so their order shows which call came before the render.
  static_cast<std::vector<AudioUnitRenderActionFlags>*>(userData)->push_back(*flags);
  return noErr;
}

TEST_F(AUBaseTest, RenderNotificationsComeBeforeAndAfterEachRender) {
  ReadyStereo();
  std::vector<AudioUnitRenderActionFlags> seen;
  // A null procedure is refused and must leave nothing registered.
  ASSERT_EQ(AudioUnitAddRenderNotify(host.Unit(), nullptr, &seen), kAudio_ParamError);
  ASSERT_EQ(AudioUnitAddRenderNotify(host.Unit(), &CountingNotify, &seen), noErr);
  ASSERT_EQ(host.Render(8), noErr);
  // One render gives exactly two calls, one before and one after it.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0] & kAudioUnitRenderAction_PreRender);
  EXPECT_TRUE(seen[1] & kAudioUnitRenderAction_PostRender);
  EXPECT_FALSE(seen[1] & kAudioUnitRenderAction_PostRenderError);
  // The same pair of procedure and user data as in the registration. The count that stays at 2
  // after the next render confirms the removal.
  ASSERT_EQ(AudioUnitRemoveRenderNotify(host.Unit(), &CountingNotify, &seen), noErr);
  ASSERT_EQ(host.Render(8), noErr);
  EXPECT_EQ(seen.size(), 2u);
}

// Six sets are made and two of them refused, so four notifications are expected, in the order of
// the sets. The second half covers how a removal picks the listeners it takes away.
TEST_F(AUBaseTest, ListenersHearEachSuccessfulSetOnce) {
  for (AudioUnitPropertyID id :
       {kAudioUnitProperty_StreamFormat, kAudioUnitProperty_BypassEffect,
        kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitProperty_SetRenderCallback}) {
    ASSERT_EQ(host.Listen(id), noErr);
  }
  ASSERT_EQ(host.SetFormat(kAudioUnitScope_Output, 48000, 2), noErr);
  ASSERT_EQ(host.SetFormat(kAudioUnitScope_Output, 0, 2), kAudioUnitErr_FormatNotSupported);
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  // Two bytes where the property takes four: the size alone makes the value invalid.
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, UInt16{1}),
            kAudioUnitErr_InvalidPropertyValue);
  ASSERT_EQ(host.Set(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, 512u),
            noErr);
  // Even an empty input sets the render callback, which is what the fourth notification reports.
  ASSERT_EQ(host.ConnectInput({}), noErr);

  ASSERT_EQ(host.Notifications().size(), 4u);
  EXPECT_EQ(host.Notifications()[0].id, kAudioUnitProperty_StreamFormat);
  EXPECT_EQ(host.Notifications()[0].scope, kAudioUnitScope_Output);
  EXPECT_EQ(host.Notifications()[1].id, kAudioUnitProperty_BypassEffect);
  EXPECT_EQ(host.Notifications()[3].id, kAudioUnitProperty_SetRenderCallback);
  EXPECT_EQ(host.Notifications()[3].scope, kAudioUnitScope_Input);

  // Removing with other user data keeps the listener; with ours removes it.
  int other = 0;
  const auto proc = TestHost::ListenerProc();
  // Nothing matches this procedure with this user data, yet the call still answers noErr.
  ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(
                host.Unit(), kAudioUnitProperty_BypassEffect, proc, &other),
            noErr);
  host.ClearNotifications();
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0u), noErr);
  EXPECT_EQ(host.Notifications().size(), 1u);
  ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(
                host.Unit(), kAudioUnitProperty_BypassEffect, proc, &host),
            noErr);
  ASSERT_EQ(host.Listen(kAudioUnitProperty_BypassEffect), noErr);
  // Listening twice registers two entries; they are not merged, so one set is heard twice.
  ASSERT_EQ(host.Listen(kAudioUnitProperty_BypassEffect), noErr);
  host.ClearNotifications();
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  EXPECT_EQ(host.Notifications().size(), 2u) << "each listener hears it";
  ASSERT_EQ(AudioUnitRemovePropertyListener(host.Unit(), kAudioUnitProperty_BypassEffect, proc),
            noErr);
  host.ClearNotifications();
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0u), noErr);
  EXPECT_TRUE(host.Notifications().empty()) << "removal without user data takes them all";
}

// A listener may change the listeners while it is being notified, as a
// host's "tell me once" listener does: it removes itself and adds others
// (enough to move the list in memory). The notification finishes safely,
// and from then on only the new listeners hear.
struct Rewiring {
  // Shared by both listeners below as their context, so one object tells how often each kind was
  // called. It must outlive the notifications.
  AudioUnit unit;
  int heard = 0;
  int others = 0;
};

void CountOther(void* context, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
  ++static_cast<Rewiring*>(context)->others;
}

void HearOnceThenRewire(void* context, AudioUnit, AudioUnitPropertyID id, AudioUnitScope,
                        AudioUnitElement) {
  auto& rewiring = *static_cast<Rewiring*>(context);
  ++rewiring.heard;
  // Removes the entry now being served, matched by its own procedure and context, before the list
  // grows.
  AudioUnitRemovePropertyListenerWithUserData(rewiring.unit, id, &HearOnceThenRewire, context);
  for (int i = 0; i < 64; ++i) AudioUnitAddPropertyListener(rewiring.unit, id, &CountOther, context);
}

TEST_F(AUBaseTest, ListenerMayRemoveItselfAndAddOthersWhileNotified) {
  Rewiring rewiring{host.Unit()};
  ASSERT_EQ(AudioUnitAddPropertyListener(host.Unit(), kAudioUnitProperty_BypassEffect,
                                         &HearOnceThenRewire, &rewiring), noErr);
  // Registered behind the first listener, so one entry is still waiting for its turn when the list
  // changes under the running notification.
  ASSERT_EQ(AudioUnitAddPropertyListener(host.Unit(), kAudioUnitProperty_BypassEffect,
                                         &CountOther, &rewiring), noErr);
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  EXPECT_EQ(rewiring.heard, 1);
  // Zeroed because the test does not settle whether listeners added during a notification hear
  // that same one; only the next set is counted.
  rewiring.others = 0;
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0u), noErr);
  EXPECT_EQ(rewiring.heard, 1);
  // The 64 added listeners and the one registered at the start.
  EXPECT_EQ(rewiring.others, 65);
}

// --- Parameters and elements --------------------------------------------------------

TEST_F(AUBaseTest, ParametersAreStoredUnclampedIndexedOnGlobalKeyedElsewhere) {
  EXPECT_EQ(host.Parameter(0), 1.0f);
  ASSERT_EQ(host.SetParameter(0, -7.5f), noErr);
  // A negative gain comes back unchanged, so no range is applied on the way in or out.
  EXPECT_EQ(host.Parameter(0), -7.5f);
  Float32 value = 0;
  EXPECT_EQ(AudioUnitGetParameter(host.Unit(), 1, kAudioUnitScope_Global, 0, &value),
            kAudioUnitErr_InvalidParameter);
  // The global scope has a fixed set of parameters: setting an unknown id is an error there and
  // does not add it.
  EXPECT_EQ(host.SetParameter(1, 1.0f), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitGetParameter(host.Unit(), 0, kAudioUnitScope_Global, 1, &value),
            kAudioUnitErr_InvalidElement);
  EXPECT_EQ(AudioUnitGetParameter(host.Unit(), 0, 9, 0, &value), kAudioUnitErr_InvalidScope);

  // Keyed storage: a set of a new id adds it, listed in ascending id order.
  EXPECT_EQ(AudioUnitGetParameter(host.Unit(), 9, kAudioUnitScope_Input, 0, &value),
            kAudioUnitErr_InvalidParameter);
  // Set out of order, with one very large id. It rules out storage indexed by id, and its place at
  // the end of the list shows that ids compare as unsigned; as a signed number it would come
  // first.
  for (AudioUnitParameterID id : {9u, 0xFFFFFFF0u, 3u}) {
    ASSERT_EQ(host.SetParameter(id, static_cast<float>(id % 100), kAudioUnitScope_Input), noErr);
  }
  EXPECT_EQ(host.Parameter(9, kAudioUnitScope_Input), 9.0f);
  UInt32 size = 0;
  ASSERT_EQ(AudioUnitGetPropertyInfo(host.Unit(), kAudioUnitProperty_ParameterList,
                                     kAudioUnitScope_Input, 0, &size, nullptr),
            noErr);
  // Three ids of 4 bytes each. The same variable then tells the next call how much room the array
  // has.
  ASSERT_EQ(size, 12u);
  AudioUnitParameterID ids[3];
  ASSERT_EQ(AudioUnitGetProperty(host.Unit(), kAudioUnitProperty_ParameterList,
                                 kAudioUnitScope_Input, 0, ids, &size),
            noErr);
  EXPECT_EQ(ids[0], 3u);
  EXPECT_EQ(ids[1], 9u);
  EXPECT_EQ(ids[2], 0xFFFFFFF0u);
}

TEST_F(AUBaseTest, ElementCountsAndElementNames) {
  // Indexed by scope number: one element each for global, input and output, none for scopes 3 and
  // 4. These exist but are empty, unlike scope 5, which is refused further down.
  const UInt32 expected[] = {1, 1, 1, 0, 0};
  for (AudioUnitScope scope = 0; scope < 5; ++scope) {
    UInt32 count = 99;
    ASSERT_EQ(host.Get(kAudioUnitProperty_ElementCount, scope, 0, count), noErr);
    EXPECT_EQ(count, expected[scope]) << scope;
  }
  ASSERT_EQ(host.Listen(kAudioUnitProperty_ElementName), noErr);
  CFStringRef name = nullptr;
  // An unnamed element answers with an error rather than with a null string.
  EXPECT_EQ(host.Get(kAudioUnitProperty_ElementName, kAudioUnitScope_Input, 0, name),
            kAudioUnitErr_InvalidPropertyValue);
  CFStringRef given = CFStringCreateWithCString(nullptr, "Left in", kCFStringEncodingUTF8);
  ASSERT_EQ(host.Set(kAudioUnitProperty_ElementName, kAudioUnitScope_Input, 0, given), noErr);
  CFRelease(given);  // the element keeps its own reference
  // The get hands the caller a reference of its own, which is released once the text has been
  // compared.
  ASSERT_EQ(host.Get(kAudioUnitProperty_ElementName, kAudioUnitScope_Input, 0, name), noErr);
  char text[16];
  ASSERT_TRUE(CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8));
  EXPECT_STREQ(text, "Left in");
  CFRelease(name);
  EXPECT_EQ(host.Set(kAudioUnitProperty_ElementName, kAudioUnitScope_Input, 1, given),
            kAudioUnitErr_InvalidElement);
  EXPECT_EQ(host.Set(kAudioUnitProperty_ElementName, 5, 0, given), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitSetProperty(host.Unit(), kAudioUnitProperty_ElementName,
                                 kAudioUnitScope_Input, 0, nullptr, 0),
            noErr)
      << "a set without data removes the name";
  EXPECT_EQ(host.Get(kAudioUnitProperty_ElementName, kAudioUnitScope_Input, 0, name),
            kAudioUnitErr_InvalidPropertyValue);
  // One for the set and one for the removal; the two refused sets notify nobody.
  EXPECT_EQ(host.NotificationCount(kAudioUnitProperty_ElementName), 2u);
}

TEST_F(AUBaseTest, CloseOfAnInitialisedUnitDeletesKernelsBeforeTheUnit) {
  ReadyStereo();
  // The log is shared by all units of the process, so earlier entries are dropped before the
  // second unit is made.
  LifecycleLog().clear();
  {
    TestHost second{RegisterTestEffect()};
    // One channel means one kernel, so the log should hold exactly two entries. The block ends
    // without an uninitialise, which leaves that work to the close.
    ASSERT_EQ(second.SetFormats(44100, 1, 1), noErr);
    ASSERT_EQ(second.Initialize(), noErr);
  }
  // Exactly two also means that closing this unit left the fixture's own initialised unit and its
  // kernels alone.
  ASSERT_EQ(LifecycleLog().size(), 2u);
  EXPECT_STREQ(LifecycleLog()[0], "kernel deleted");
  EXPECT_STREQ(LifecycleLog()[1], "unit deleted");
}

}  // namespace
}  // namespace quelo::test
