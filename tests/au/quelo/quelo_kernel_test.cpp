// QueloKernel on the base services, checked against SpectralProcessors fed
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "au/base/au_effect_base.h"
#include "au/base/component_entry.h"
#include "au/quelo/quelo_kernel.h"
#include "cpu/denormal_guard.h"
#include "tests/au/base/test_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Runs QueloKernels inside a minimal effect and requires their output to equal, sample for sample,
// that of a SpectralProcessor given the same input in one call. KernelHostEffect supplies a kernel
// per channel and the intensity parameter, TestHost drives it as a host would, and ProcessDirectly
// computes the expected signal. On that basis the tests cover slicing, channel separation, odd
// intensities, rate changes, silence, reset and allocation during a render. Formats and input are
// set before Initialize, since the kernels take up their rate there.
constexpr int64_t kFrame44k = 4096;  // N at 44.1 and 48 kHz

// The least effect that runs QueloKernels: "Intensity" as global parameter 0.
class KernelHostEffect : public AUEffectBase {
 public:
  // The elements must be created before Globals() is used. The 0.5 set here is the intensity the
  // tests expect when they set none of their own.
  explicit KernelHostEffect(ComponentInstance instance) : AUEffectBase(instance, true) {
    CreateElements();
    Globals()->UseIndexedParameters(1);
    Globals()->SetParameter(0, 0.5f);
  }
  std::unique_ptr<AUKernelBase> NewKernel() override {
    return std::make_unique<QueloKernel>(*this);
  }
  const SpectralProcessor& ProcessorOf(UInt32 channel) const {
    // The cast holds because NewKernel makes nothing but QueloKernels. The kernel has to exist, so
    // call this only on an initialised unit and for a channel it has.
    return static_cast<const QueloKernel*>(Kernel(channel))->Processor();
  }
};

Component RegisterKernelHost() {
  const ComponentDescription description{FourCharCodeOf("aufx"), FourCharCodeOf("tKrn"),
                                         FourCharCodeOf("qTst"), 0, 0};
  return RegisterComponentEntry(description, "Kernel host", &ComponentEntry<KernelHostEffect>);
}

// What one processor makes of `input`, fed in one call under the same
// denormal mode as a render.
Signal ProcessDirectly(const Signal& input, float sampleRate, float intensity) {
  // The processor is new on each call, so no audio carries over from one expected signal to the
  // next.
  DenormalGuard flush;
  SpectralProcessor processor;
  processor.InitForRate(sampleRate);
  Signal output(input.size());
  processor.Process(static_cast<int64_t>(input.size()), input.data(), output.data(), intensity);
  return output;
}

Signal TestSignal(double rate, size_t length, int channel) {
  // The tone depends on the channel, 700 Hz for channel 0, 1050 Hz for channel 1 and 2450 Hz for
  // channel 5, so swapped or shared channels would fail a comparison.
  return Mix(Drone(rate, length, 0.1f), Tone(rate, length, 700.0 + 350.0 * channel, 0.2f));
}

// Covers the half-open range from `from` up to but not including `to`. The caller keeps `to`
// within the signal; an empty range counts as zero.
bool AllZero(const Signal& s, size_t from, size_t to) {
  return std::all_of(s.begin() + from, s.begin() + to, [](float x) { return x == 0.0f; });
}

// Opens a single unit per test. Tests that go through several channel counts or intensities build
// their own hosts, so that no case inherits state from the one before.
class QueloKernelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.OpenStatus(), noErr); }
  KernelHostEffect& Effect() { return *host.Storage<KernelHostEffect>(); }

  TestHost host{RegisterKernelHost()};
};

TEST_F(QueloKernelTest, EachChannelMatchesAProcessorFedDirectly) {
  // 13065 frames against slices that add up to 2591: five rounds give 12955, and the final slice
  // is cut to 110. Slice borders thus fall at changing places within the 4096-sample frames.
  const size_t length = 3 * kFrame44k + 777;
  const UInt32 slices[] = {1156, 1, 313, 1024, 97};
  for (UInt32 channels : {1u, 2u, 6u}) {
    TestHost unit{RegisterKernelHost()};
    std::vector<Signal> inputs;
    for (UInt32 c = 0; c < channels; ++c) inputs.push_back(TestSignal(44100, length, c));
    ASSERT_EQ(unit.SetFormats(44100, channels, channels), noErr);
    ASSERT_EQ(unit.ConnectInput(inputs), noErr);
    ASSERT_EQ(unit.Initialize(), noErr);
    // Differs from the default of 0.5, so a kernel that missed the parameter would not match.
    ASSERT_EQ(unit.SetParameter(0, 0.9f), noErr);
    for (size_t done = 0, k = 0; done < length; ++k) {
      const UInt32 frames = std::min<UInt32>(slices[k % 5], static_cast<UInt32>(length - done));
      ASSERT_EQ(unit.Render(frames), noErr);
      done += frames;
    }
    for (UInt32 c = 0; c < channels; ++c) {
      const Signal expected = ProcessDirectly(inputs[c], 44100, 0.9f);
      // Guards the comparison: two silent signals would be equal and prove nothing.
      ASSERT_FALSE(AllZero(expected, 0, length));
      EXPECT_EQ(unit.Output()[c], expected) << channels << " channels, channel " << c;
    }
  }
}

// The unit stores whatever a host sets (hosts read back what they set), but
// only a value in range reaches a processor: the kernel runs a non-finite
// one as the default and clamps the others.
TEST_F(QueloKernelTest, NonFiniteIntensityRunsAsTheDefaultAndOthersClamped) {
  struct Case { float set; float processed; };
  const Case cases[] = {{NAN, 0.5f}, {INFINITY, 0.5f}, {-INFINITY, 0.5f}, {2.0f, 1.0f}, {-1.0f, 0.0f}};
  const size_t length = 2 * kFrame44k + 300;
  const Signal input = TestSignal(44100, length, 0);
  for (const Case& c : cases) {
    TestHost unit{RegisterKernelHost()};
    ASSERT_EQ(unit.SetFormats(44100, 1, 1), noErr);
    ASSERT_EQ(unit.ConnectInput({input}), noErr);
    ASSERT_EQ(unit.Initialize(), noErr);
    ASSERT_EQ(unit.SetParameter(0, c.set), noErr);
    const float stored = unit.Parameter(0);
    // NaN is unequal even to itself, so a stored NaN needs the isnan test; the infinities and
    // finite values compare directly. For 2.0 the unit must still report 2.0 while the audio
    // matches 1.0.
    EXPECT_TRUE(stored == c.set || (std::isnan(stored) && std::isnan(c.set))) << c.set;
    ASSERT_EQ(unit.RenderAll(length, 512), noErr);
    EXPECT_EQ(unit.Output()[0], ProcessDirectly(input, 44100, c.processed)) << "set " << c.set;
  }
}

TEST_F(QueloKernelTest, ChannelsWithTheSameInputGiveTheSameOutput) {
  const Signal input = TestSignal(48000, 2 * kFrame44k, 0);
  ASSERT_EQ(host.SetFormats(48000, 2, 2), noErr);
  ASSERT_EQ(host.ConnectInput({input, input}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  ASSERT_EQ(host.RenderAll(input.size(), 512), noErr);
  // Without this check two silent channels would pass as equal.
  EXPECT_FALSE(AllZero(host.Output()[0], 0, input.size()));
  EXPECT_EQ(host.Output()[0], host.Output()[1]);
}

TEST_F(QueloKernelTest, ARateChangeTakesEffectOnlyThroughUninitialiseAndInitialise) {
  ASSERT_EQ(host.SetFormats(96000, 2, 2), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(Effect().ProcessorOf(1).SampleRate(), 96000.0);
  // The frame grows with the rate: 8192 samples at 96 kHz, and 4096 again at 44.1 kHz below.
  EXPECT_EQ(Effect().ProcessorOf(1).FrameSize(), 2 * kFrame44k);
  // An initialised unit refuses the new format, and its kernels keep the processors they have.
  // Uninitialise has to come first, and the following Initialize brings in the new rate.
  EXPECT_EQ(host.SetFormats(44100, 2, 2), kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(Effect().ProcessorOf(0).SampleRate(), 96000.0);

  ASSERT_EQ(host.Uninitialize(), noErr);
  ASSERT_EQ(host.SetFormats(44100, 2, 2), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(Effect().ProcessorOf(0).SampleRate(), 44100.0);
  EXPECT_EQ(Effect().ProcessorOf(1).FrameSize(), kFrame44k);
}

// Audio still inside the processor when the input turns silent must reach
// the host: the flag is cleared while delayed audio comes out, and set again
// once the output is silent.
TEST_F(QueloKernelTest, SilentInputStillDeliversTheDelayedAudio) {
  const size_t audio = 2 * kFrame44k;
  ASSERT_EQ(host.SetFormats(44100, 1, 1), noErr);
  ASSERT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, 0u), noErr);
  ASSERT_EQ(host.ConnectInput({TestSignal(44100, audio, 0)}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  ASSERT_EQ(host.RenderAll(audio, 1024), noErr);

  // From here on the input claims to be silent, directly after 8192 samples of signal, while part
  // of that signal has yet to come out.
  host.SetInputFlags(kAudioUnitRenderAction_OutputIsSilence);
  ASSERT_EQ(host.Render(1024), noErr);
  EXPECT_FALSE(host.LastFlags() & kAudioUnitRenderAction_OutputIsSilence);
  EXPECT_FALSE(AllZero(host.Output()[0], audio, audio + 1024)) << "delayed audio was lost";

  // Twelve slices of 1024, three whole frames, let the remaining audio drain before the next
  // render is expected to raise the flag.
  ASSERT_EQ(host.RenderAll(3 * kFrame44k, 1024), noErr);
  ASSERT_EQ(host.Render(1024), noErr);
  EXPECT_TRUE(host.LastFlags() & kAudioUnitRenderAction_OutputIsSilence);
  Signal input = TestSignal(44100, audio, 0);
  // The signal is padded with zeros to everything rendered so far, 8192 + 1024 + 12288 + 1024 =
  // 22528 samples. Flagged slices must therefore come out exactly as if zeros had been processed.
  input.resize(host.Output()[0].size(), 0.0f);
  EXPECT_EQ(host.Output()[0], ProcessDirectly(input, 44100, 0.5f));
}

// A reset (playback start or jump) must not replay audio from before it.
TEST_F(QueloKernelTest, ResetForgetsTheAudioBeforeIt) {
  const size_t audio = 2 * kFrame44k + 500;
  ASSERT_EQ(host.SetFormats(44100, 1, 1), noErr);
  ASSERT_EQ(host.ConnectInput({TestSignal(44100, audio, 0)}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  ASSERT_EQ(host.RenderAll(audio, 1156), noErr);
  ASSERT_EQ(AudioUnitReset(host.Unit(), kAudioUnitScope_Global, 0), noErr);
  // Drops what was recorded before the reset, so that index 0 below is the first sample after it.
  host.ClearOutput();
  ASSERT_EQ(host.RenderAll(2 * kFrame44k, 1156), noErr);  // the input is zeros now
  EXPECT_TRUE(AllZero(host.Output()[0], 0, 2 * kFrame44k));

  // And after the reset the kernel behaves as a fresh processor.
  const Signal fresh = TestSignal(44100, audio, 1);
  ASSERT_EQ(host.ConnectInput({fresh}), noErr);
  // The renders of zeros above have advanced the kernel, so it is reset again before the
  // comparison with a new processor. The 1050 Hz tone differs from the earlier 700 Hz one, so
  // remains of the old audio would show.
  ASSERT_EQ(AudioUnitReset(host.Unit(), kAudioUnitScope_Global, 0), noErr);
  host.ClearOutput();
  ASSERT_EQ(host.RenderAll(audio, 1156), noErr);
  EXPECT_EQ(host.Output()[0], ProcessDirectly(fresh, 44100, 0.5f));
}

TEST_F(QueloKernelTest, RenderAllocatesNothingInSteadyState) {
  ASSERT_EQ(host.SetFormats(48000, 2, 2), noErr);
  ASSERT_EQ(host.ConnectInput({TestSignal(48000, 6 * kFrame44k, 0),
                               TestSignal(48000, 6 * kFrame44k, 1)}),
            noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  // Recording would grow the host's own signals during the renders, and those allocations would be
  // counted too.
  host.SetRecordOutput(false);
  // One render ahead of the count, so that memory taken on first use is not held against the
  // steady state.
  ASSERT_EQ(host.Render(1156), noErr);
  AudioUnitParameterEvent event{};
  event.eventType = kParameterEvent_Immediate;
  // The change is due 300 frames into a slice of 1156, so it falls inside the render and not at
  // its edge. The zeroed remainder of the event addresses parameter 0 in the global scope.
  event.eventValues.immediate = {300, 0.8f};
  const int64_t allocations = AllocationsDuring([&] {
    // With the uncounted render this makes 21 * 1156 = 24276 frames, within the 24576 supplied, so
    // the count covers real signal to the end. Scheduling lies inside the counted part and must
    // not allocate either.
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(AudioUnitScheduleParameters(host.Unit(), &event, 1), noErr);
      ASSERT_EQ(host.Render(1156), noErr);
    }
  });
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace quelo::test
