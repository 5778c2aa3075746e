// Audio no host should send, through the entry: NaN, infinities, denormals,
// values near the float limit and full-scale squares. The output stays
// finite and bounded and holds no denormal; what the processor takes as
// silence comes out exactly as silence would, and after loud stretches the
// output returns to the level of the clean audio that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

constexpr double kRate = 44100.0;
constexpr size_t kBadStart = 20000;
constexpr size_t kBadLength = 30000;
constexpr size_t kTotal = 120000;
constexpr UInt32 kSlice = 512;

bool OpenNothing(const char*) { return false; }

struct BadAudio {
  const char* name;
  std::function<float(size_t)> sample;  // for t in the bad stretch
  bool entersAsSilence;  // the processor takes it as zeros (else clipped)
  float peakBelow;       // the bound on the whole output
};

Signal Rendered(const Signal& input) {
  TestHost host(RegisterQuelo());
  EXPECT_EQ(host.OpenStatus(), noErr);
  EXPECT_EQ(host.SetFormats(kRate, 1, 1), noErr);
  EXPECT_EQ(host.ConnectInput({input}), noErr);
  EXPECT_EQ(host.Initialize(), noErr);
  EXPECT_EQ(host.RenderAll(input.size(), kSlice), noErr);
  return host.Output()[0];
}

class QueloBadAudio : public ::testing::TestWithParam<BadAudio> {
 protected:
  void SetUp() override { SetWorkspaceUrlOpener(&OpenNothing); }
  void TearDown() override { SetWorkspaceUrlOpener(nullptr); }
};

TEST_P(QueloBadAudio, OutputStaysFiniteBoundedAndRecovers) {
  const Signal clean = Mix(Drone(kRate, kTotal, 0.1f), Tone(kRate, kTotal, 1000.0, 0.2f));
  Signal bad = clean;
  Signal silenced = clean;
  for (size_t t = kBadStart; t < kBadStart + kBadLength; ++t) {
    bad[t] = GetParam().sample(t);
    silenced[t] = 0.0f;
  }
  const Signal out = Rendered(bad);
  ASSERT_EQ(out.size(), kTotal);
  float peak = 0.0f;
  for (float s : out) {
    ASSERT_TRUE(std::isfinite(s));
    ASSERT_TRUE(s == 0.0f || std::fpclassify(s) == FP_NORMAL) << "denormal " << s;
    peak = std::max(peak, std::fabs(s));
  }
  EXPECT_LT(peak, GetParam().peakBelow);
  if (GetParam().entersAsSilence) {
    EXPECT_EQ(out, Rendered(silenced));
  } else {
    // Once the bad stretch has left every frame, the output is at the
    // level of the clean input again.
    const size_t settled = kBadStart + kBadLength + 3 * 4096;
    float tail = 0.0f;
    for (size_t t = settled; t < kTotal; ++t) tail = std::max(tail, std::fabs(out[t]));
    EXPECT_LT(tail, 1.0f) << "the processor did not recover";
  }
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Inputs, QueloBadAudio,
    ::testing::Values(
        BadAudio{"nan", [](size_t) { return kNan; }, true, 1.0f},
        BadAudio{"infinities", [](size_t i) { return i % 2 ? kInf : -kInf; }, true, 1.0f},
        BadAudio{"nan_among_noise", [](size_t i) { return i % 7 ? 0.0f : kNan; }, true, 1.0f},
        BadAudio{"denormals", [](size_t i) { return (i % 2 ? 1 : -1) * 1e-40f * float(i % 13); }, true, 1.0f},
        BadAudio{"full_scale_square", [](size_t i) { return (i / 93) % 2 ? 1.0f : -1.0f; }, false, 3.0f},
        BadAudio{"float_limit_square",
                 [](size_t i) { return ((i / 93) % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::max(); },
                 false, 3.0f * 1048576.0f}),  // clipped at 2^20
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace quelo::test
