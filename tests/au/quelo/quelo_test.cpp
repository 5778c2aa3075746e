// The effect unit as a host sees it through the registered entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "au/quelo/maker_page.h"
#include "au/quelo/quelo.h"
#include "au/quelo/quelo_kernel.h"
#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Records every page the workspace is asked to open, with the state of the
// application services at that moment.
struct PageRequest {
  // A copy of the text, so the record does not depend on how long the caller's pointer stays
  // valid.
  std::string address;
  // The number of autorelease pools open during the request: 1 means it ran inside a single pool.
  int poolDepth;
};
// Global because the opener is a plain function pointer and carries no state. The fixture's own
// unit can add an entry too, so tests that count requests clear the list first.
std::vector<PageRequest> pageRequests;

bool RecordPage(const char* address) {
  pageRequests.push_back({address, NSAutoreleasePool::Depth()});
  return false;  // as if no browser opened: construction must not care
}

// GoogleTest runs SetUpTestSuite before it constructs the first fixture, so the recorder is in
// place before `host` creates a unit. Without that order, constructing a unit could open a real
// browser page.
class QueloTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetWorkspaceUrlOpener(&RecordPage); }
  static void TearDownTestSuite() { SetWorkspaceUrlOpener(nullptr); }
  void SetUp() override { ASSERT_EQ(host.OpenStatus(), noErr); }
  // Reaches the C++ object behind the component, for checks on kernels that go beyond the property
  // calls. The type named here must be the one the registered entry creates.
  Quelo& Unit() { return *host.Storage<Quelo>(); }

  TestHost host{RegisterQuelo()};
};

TEST_F(QueloTest, FreshInstanceHasVersionAndOneUnclampedIntensity) {
  EXPECT_EQ(GetComponentVersion(host.Unit()), 0x00010510);
  EXPECT_EQ(host.Parameter(0), 0.5f);
  // 2.0 lies above the maximum of 1.0 that the parameter info declares, yet it is stored as given:
  // the range is information for the host and not a clamp.
  ASSERT_EQ(host.SetParameter(0, 2.0f), noErr);
  EXPECT_EQ(host.Parameter(0), 2.0f);
  Float32 value;
  EXPECT_EQ(AudioUnitGetParameter(host.Unit(), 1, kAudioUnitScope_Global, 0, &value),
            kAudioUnitErr_InvalidParameter);

  // Indexed by scope number, which runs global, input, output. The one parameter ID takes four
  // bytes on the global scope, and the other two lists are empty.
  const UInt32 listSizes[] = {4, 0, 0};
  for (AudioUnitScope scope = 0; scope < 3; ++scope) {
    // 99 beforehand, so the zeros expected for input and output must have been written by the
    // call.
    UInt32 size = 99;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host.Unit(), kAudioUnitProperty_ParameterList, scope, 0,
                                       &size, nullptr),
              noErr);
    EXPECT_EQ(size, listSizes[scope]) << scope;
  }
  AudioUnitParameterID id = 99;
  ASSERT_EQ(host.Get(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, id), noErr);
  EXPECT_EQ(id, 0u);
}

TEST_F(QueloTest, DescribesIntensity) {
  UInt32 size = 0;
  // True beforehand, so the false expected below has to come from the call.
  Boolean writable = true;
  ASSERT_EQ(AudioUnitGetPropertyInfo(host.Unit(), kAudioUnitProperty_ParameterInfo,
                                     kAudioUnitScope_Global, 0, &size, &writable),
            noErr);
  // The size of AudioUnitParameterInfo with 64-bit pointers: its fields end at byte 100, and
  // alignment to 8 rounds that up to 104.
  EXPECT_EQ(size, 104u);
  EXPECT_FALSE(writable);
  AudioUnitParameterInfo info{};
  ASSERT_EQ(host.Get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, info), noErr);
  EXPECT_EQ(info.flags, 0xC8000000u);
  EXPECT_STREQ(info.name, "Intensity");
  // Compares the references and not the text, so the unit must hand out the constant string
  // itself.
  EXPECT_EQ(info.cfNameString, CFSTR("Intensity"));
  EXPECT_EQ(info.unit, 14u);
  EXPECT_EQ(info.minValue, 0.0f);
  EXPECT_EQ(info.maxValue, 1.0f);
  EXPECT_EQ(info.defaultValue, 0.5f);
  EXPECT_EQ(info.unitName, nullptr);
  EXPECT_EQ(info.clumpID, 0u);

  struct Case {
    AudioUnitScope scope;
    AudioUnitParameterID id;
  };
  // For this property the element argument carries the parameter ID. A wrong ID or a wrong scope
  // therefore both answer with the invalid-parameter code, not with the scope or element codes.
  for (const Case& c : {Case{kAudioUnitScope_Input, 0}, Case{kAudioUnitScope_Global, 1},
                        Case{kAudioUnitScope_Output, 0}}) {
    EXPECT_EQ(host.Get(kAudioUnitProperty_ParameterInfo, c.scope, c.id, info),
              kAudioUnitErr_InvalidParameter)
        << c.scope << "/" << c.id;
  }
}

TEST_F(QueloTest, RefusesThePropertiesItDoesNotOffer) {
  struct Case {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    OSStatus status;
  };
  // Which code comes back depends on the scope as well as the property: SupportedNumChannels gives
  // -10879 on the global scope but -10866 on input.
  const Case cases[] = {
      {kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, -10879},
      {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Input, -10879},
      {kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Output, -10879},
      {kAudioUnitProperty_Latency, kAudioUnitScope_Input, -10866},
      {kAudioUnitProperty_TailTime, kAudioUnitScope_Output, -10866},
      {kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Input, -10866},
      {kAudioUnitProperty_GetUIComponentList, kAudioUnitScope_Output, -10866},
      {kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Output, -10866},
  };
  for (const Case& c : cases) {
    UInt32 size = 0;
    // The size query and the Get must agree, since a host may use either one to find out whether a
    // property is offered.
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.Unit(), c.id, c.scope, 0, &size, nullptr), c.status)
        << "size query of " << c.id << " on scope " << c.scope;
    char data[64] = {};
    // The size is both input and output, so it is set again after the query. With 64 bytes on
    // offer, a short buffer should not be what causes the refusal.
    size = sizeof data;
    EXPECT_EQ(AudioUnitGetProperty(host.Unit(), c.id, c.scope, 0, data, &size), c.status)
        << "get of " << c.id << " on scope " << c.scope;
  }
}

TEST_F(QueloTest, ReportsItsRealLatencyAndTail) {
  struct Case {
    Float64 rate;
    int frameSize;
  };
  // Latency and tail are each one frame in seconds: 4096 / 44100 is about 0.093 s, while 4096 /
  // 48000 and 8192 / 96000 are both about 0.085 s.
  const Case cases[] = {{44100, 4096}, {48000, 4096}, {96000, 8192}};
  ASSERT_EQ(host.Listen(kAudioUnitProperty_Latency), noErr);
  for (const Case& c : cases) {
    // The answers must be the same before and after Initialize, so they cannot depend on kernels
    // that exist only afterwards.
    for (bool initialised : {false, true}) {
      // Ends the previous round's initialised state, so the pass with `false` really asks a unit
      // without kernels.
      ASSERT_EQ(host.Uninitialize(), noErr);
      host.ClearNotifications();
      ASSERT_EQ(host.SetFormats(c.rate, 2, 2), noErr);
      // The second pass sets the same rate again and still expects two notifications, so they
      // follow the setting of a format and not a change in its value.
      EXPECT_EQ(host.NotificationCount(kAudioUnitProperty_Latency), 2u);
      if (initialised) {
        ASSERT_EQ(host.Initialize(), noErr);
      }
      Float64 latency = -1, tail = -1;
      ASSERT_EQ(host.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
      ASSERT_EQ(host.Get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, tail), noErr);
      EXPECT_DOUBLE_EQ(latency, c.frameSize / c.rate) << c.rate << initialised;
      EXPECT_DOUBLE_EQ(tail, c.frameSize / c.rate) << c.rate << initialised;
    }
  }
}

// A host that trusts the tail keeps rendering for latency + tail after the
// input ends; whatever the effect still sends after that is cut. The last
// frame holding the final input sample ends up to N samples after the
// latency, so the tail must cover N, more than the N - hop of the
// overlap-add alone.
TEST_F(QueloTest, TailCoversTheWholeRingOutAfterTheLatency) {
  for (Float64 rate : {44100.0, 96000.0}) {
    int64_t longest = 0;
    int64_t reportedEnd = 0;
    // The lengths end the input at different places within a hop. The ring-out depends on that
    // position, so the longest of the three is judged.
    for (size_t length : {9000u, 10001u, 12345u}) {
      TestHost unit{RegisterQuelo()};
      ASSERT_EQ(unit.SetFormats(rate, 1, 1), noErr);
      ASSERT_EQ(unit.ConnectInput({Tone(rate, length, 1000.0, 0.5f)}), noErr);
      ASSERT_EQ(unit.Initialize(), noErr);
      Float64 latency = 0, tail = 0;
      ASSERT_EQ(unit.Get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
      ASSERT_EQ(unit.Get(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, tail), noErr);
      // Back from seconds to frames. Rounding matters because the division and multiplication may
      // land just below a whole number, which a cast would cut to one less.
      const int64_t latencyFrames = std::llround(latency * rate);
      reportedEnd = std::llround(tail * rate);
      // Leaves four latencies after the input, twice what latency and tail together claim, so a
      // longer ring-out would still be inside the output. At 44.1 kHz and 9000 samples that is
      // 9000 + 16384 = 25384 frames.
      ASSERT_EQ(unit.RenderAll(length + 4 * latencyFrames, 512), noErr);
      const Signal& out = unit.Output()[0];
      // Walks back from the end to the last sample that is not exactly zero. A silent output would
      // end at -1, which the assertion below catches.
      int64_t last = static_cast<int64_t>(out.size()) - 1;
      while (last >= 0 && out[last] == 0.0f) --last;
      ASSERT_GT(last, 0);
      // last + 1 counts the samples up to the final non-zero one. If that were index 17000 for
      // 9000 input samples at 44.1 kHz, the ring-out would be 17001 - 9000 - 4096 = 3905 frames.
      longest = std::max(longest, last + 1 - static_cast<int64_t>(length) - latencyFrames);
    }
    const FrameGeometry g = ComputeFrameGeometry(4096, 3, static_cast<float>(rate));
    EXPECT_GT(longest, g.frameSize - g.hop) << rate << " Hz: the overlap-add alone is too short";
    EXPECT_LE(longest, reportedEnd) << rate << " Hz";
  }
}

// Equal counts get a kernel each, unless their processors would exceed the
// memory bound: that is a format the unit refuses before building anything.
TEST_F(QueloTest, MakesOneKernelPerChannelOnEqualChannelCountsWithinTheMemoryBound) {
  struct Case {
    Float64 rate;
    UInt32 in, out;
    OSStatus status;
    UInt32 kernels;
  };
  // Rate and channel count decide together: at 5644800 Hz two channels are accepted and 1024
  // refused, and 97 are still too many at 1058400 Hz.
  for (const Case& c : {Case{44100, 1, 1, noErr, 1}, Case{44100, 6, 6, noErr, 6},
                        Case{44100, 2, 1, kAudioUnitErr_FormatNotSupported, 0},
                        Case{5644800, 2, 2, noErr, 2},
                        Case{5644800, 1024, 1024, kAudioUnitErr_FormatNotSupported, 0},
                        Case{1058400, 97, 97, kAudioUnitErr_FormatNotSupported, 0}}) {
    TestHost unit{RegisterQuelo()};
    // Even the refused combinations pass here, because the counts and the memory bound are judged
    // at Initialize, when both formats are known.
    ASSERT_EQ(unit.SetFormats(c.rate, c.in, c.out), noErr);
    EXPECT_EQ(unit.Initialize(), c.status) << c.in << "->" << c.out << " at " << c.rate;
    // A refused Initialize must leave no kernels behind.
    EXPECT_EQ(unit.Storage<Quelo>()->KernelCount(), c.kernels) << c.in << "->" << c.out << " at " << c.rate;
  }
}

// A rate no processor can be built for is refused when it is set, so that
// neither initialise nor the latency answers ever work from it.
TEST_F(QueloTest, RefusesSampleRatesNoProcessorCanServe) {
  // 1e300 is a finite double but far beyond the range of a float, the type in which a processor
  // takes its rate.
  for (Float64 rate : {10.0, 60.0, 9e6, 1e300, -44100.0}) {
    EXPECT_EQ(host.SetFormat(kAudioUnitScope_Output, rate, 2), kAudioUnitErr_FormatNotSupported) << rate;
    // A host can change the rate through this property without sending a whole format, so both
    // routes need the same check.
    EXPECT_EQ(host.Set(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, rate),
              kAudioUnitErr_FormatNotSupported) << rate;
  }
  // 100 Hz is accepted where 60 Hz is refused. The earlier refusals must not spoil the unit, which
  // initialises at the last rate set here, 384 kHz.
  for (Float64 rate : {100.0, 8000.0, 384000.0}) {
    EXPECT_EQ(host.SetFormats(rate, 2, 2), noErr) << rate;
  }
  ASSERT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(Unit().KernelCount(), 2u);
}

TEST_F(QueloTest, TurningBypassOffAfterOnResetsEveryKernel) {
  ASSERT_EQ(host.SetFormats(44100, 2, 2), noErr);
  const Signal tone = Tone(44100, 3000, 440.0, 0.5f);
  ASSERT_EQ(host.ConnectInput({tone, tone}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);
  ASSERT_EQ(host.RenderAll(3000, 1000), noErr);
  // Stands for the state after a reset: a processor set up for the same rate that has had no
  // input.
  SpectralProcessor fresh;
  fresh.InitForRate(44100);
  // Returns a reference to the live processor, so each call sees its present state. The cast
  // requires every kernel of this unit to be a QueloKernel.
  auto processor = [this](UInt32 c) -> const SpectralProcessor& {
    return static_cast<QueloKernel*>(Unit().Kernel(c))->Processor();
  };
  // Makes sure the tone has reached the queue; otherwise the comparisons after the reset would
  // hold without one.
  ASSERT_NE(processor(0).InputQueue(), fresh.InputQueue());

  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 1u), noErr);
  EXPECT_NE(processor(1).InputQueue(), fresh.InputQueue()) << "turning bypass on keeps the state";
  ASSERT_EQ(host.Set(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, 0u), noErr);
  // The reset waits for the render thread (a render may be running now).
  EXPECT_NE(processor(0).InputQueue(), fresh.InputQueue()) << "reset on the host's thread";
  // A render of zero frames lets the render thread's work run, including the pending reset,
  // without feeding in samples that would make the queues differ from a fresh one.
  ASSERT_EQ(host.Render(0), noErr);
  for (UInt32 c = 0; c < 2; ++c) {
    EXPECT_EQ(processor(c).InputQueue(), fresh.InputQueue()) << c;
    // The fill position is checked along with the contents, since a queue of zeros with an old
    // position would not be a full reset.
    EXPECT_EQ(processor(c).InputFill(), fresh.InputFill()) << c;
  }
}

TEST_F(QueloTest, InPlaceSetShorterThanAWordIsRefused) {
  // Zero would be a usable value, as the four-byte Set further down shows, so the two-byte size is
  // the ground for refusal.
  const UInt16 shortValue = 0;
  EXPECT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, shortValue),
            kAudioUnitErr_InvalidPropertyValue);
  UInt32 inPlace = 0;
  ASSERT_EQ(host.Get(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
            noErr);
  EXPECT_EQ(inPlace, 1u);
  ASSERT_EQ(host.Set(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, 0u), noErr);
  ASSERT_EQ(host.Get(kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace),
            noErr);
  EXPECT_EQ(inPlace, 0u);
}

TEST_F(QueloTest, EveryConstructionAsksOnceForTheConfiguredPage) {
  // Constructing the fixture's own unit may already have recorded a request, which must not count
  // here.
  pageRequests.clear();
  {
    // Both units are gone before the count, so a request made on destruction would be noticed too.
    TestHost first{RegisterQuelo()};
    TestHost second{RegisterQuelo()};
    ASSERT_EQ(first.OpenStatus(), noErr);
    ASSERT_EQ(second.OpenStatus(), noErr);
  }
  const std::string configured = MakerPageAddress();
  // An empty address (the default build) opens nothing.
  ASSERT_EQ(pageRequests.size(), configured.empty() ? 0u : 2u);
  for (const PageRequest& request : pageRequests) {
    EXPECT_EQ(request.address, configured);
    EXPECT_EQ(request.poolDepth, 1);
  }
  // The pools opened for the requests must be closed again with nothing left in them, or each new
  // instance would leak into the host.
  EXPECT_EQ(NSAutoreleasePool::Depth(), 0);
  EXPECT_EQ(NSAutoreleasePool::PendingObjects(), 0);
}

TEST_F(QueloTest, MakerPageGoesThroughAPoolAndOnlyForWebAddresses) {
  struct Case {
    const char* address;
    bool requested;
  };
  const Case cases[] = {{"https://maker.test/quelo", true}, {"HTTP://maker.test", true},
                        {"", false},
                        {"ftp://maker.test", false},
                        {"file:///etc/passwd", false},
                        {"https://maker.test/a b", false},
                        {"no scheme", false}};
  for (const Case& c : cases) {
    pageRequests.clear();
    OpenMakerPage(c.address);
    ASSERT_EQ(pageRequests.size(), c.requested ? 1u : 0u) << c.address;
    if (c.requested) {
      EXPECT_EQ(pageRequests[0].address, c.address);
      EXPECT_EQ(pageRequests[0].poolDepth, 1) << "the request runs inside a pool";
    }
    EXPECT_EQ(NSAutoreleasePool::Depth(), 0) << "and the pool is released";
    EXPECT_EQ(NSAutoreleasePool::PendingObjects(), 0);
  }
}

}  // namespace
}  // namespace quelo::test
