// An "Intensity" outside 0 ... 1 is kept as the host set it and renders as
// the nearest limit, with either method.
#include <gtest/gtest.h>

#include <algorithm>

#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "dsp/spectral_processor.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// What the unit renders of `input` with `method` and `intensity`.
Signal Rendered(const Signal& input, SuppressionMethod method, Float32 intensity) {
  TestHost host(RegisterQuelo());
  EXPECT_EQ(host.OpenStatus(), noErr);
  EXPECT_EQ(host.Set(kQueloProperty_Method, kAudioUnitScope_Global, 0, UInt32(method)), noErr);
  EXPECT_EQ(host.SetFormats(44100, 1, 1), noErr);
  EXPECT_EQ(host.ConnectInput({input}), noErr);
  EXPECT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(host.SetParameter(0, intensity), noErr);
  EXPECT_EQ(host.Parameter(0), intensity) << "the unit keeps what was set";
  EXPECT_EQ(host.RenderAll(input.size(), 512), noErr);
  return host.Output()[0];
}

TEST(QueloIntensityRange, AValueOutsideRendersAsTheNearestLimit) {
  const Signal input = Mix(Drone(44100, 44100, 0.1f), Tone(44100, 44100, 700.0, 0.2f));
  for (SuppressionMethod method : {SuppressionMethod::kMedian, SuppressionMethod::kTracking}) {
    const Signal atZero = Rendered(input, method, 0.0f);
    const Signal atOne = Rendered(input, method, 1.0f);
    ASSERT_NE(atZero, atOne) << "the limits must differ for the comparison to bite";
    for (Float32 set : {5.0f, -10.0f, 1e30f, -1e30f, 1.0001f}) {
      EXPECT_EQ(Rendered(input, method, set), set > 0 ? atOne : atZero)
          << "method " << int(method) << ", set " << set;
    }
  }
}

}  // namespace
}  // namespace quelo::test
