// A frame on its own: analysed, resynthesised untouched and overlap-added,
// it gives its input back, on the reference path and on every vector path;
// and the fast path is taken only where the real transform serves.
#include "dsp/spectral_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/effect_settings.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

constexpr float kRate = 48000.0f;

// The input through frame after frame, hop by hop, as the processor feeds
// it: output block j comes from the frame over input[j hop ... j hop + N).
std::vector<float> ThroughFrames(SpectralFrame& frame, const std::vector<float>& input) {
  const int64_t n = frame.FrameSize();
  const int64_t hop = frame.Hop();
  std::vector<float> output(input.size(), 0.0f);
  for (int64_t start = 0; start + n <= static_cast<int64_t>(input.size()); start += hop) {
    frame.Analyse(input.data() + start);
    frame.ResynthesiseBins();
    frame.OverlapAdd(output.data() + start);
  }
  return output;
}

TEST(SpectralFrame, UntouchedBinsGiveTheInputBackOnEveryPath) {
  // Below the Nyquist bin, which both paths drop.
  const std::vector<float> input = test::Mix(test::Mix(test::Tone(kRate, 48000, 236.5, 0.3f),
                                                       test::Tone(kRate, 48000, 3100.0, 0.2f)),
                                             test::Tone(kRate, 48000, 17000.0, 0.1f));
  for (const InstructionSet path : AvailableInstructionSets()) {
    SpectralFrame frame;
    frame.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, kRate);
    frame.SetPath(path);
    EXPECT_EQ(frame.UsesFastPath(), path != InstructionSet::kScalar);
    const std::vector<float> output = ThroughFrames(frame, input);
    // Once the first frame's overlap has filled, every sample is back,
    // up to the squared windows' ripple at a hop of 1365 for 4096 (about
    // 3e-4 of full scale here).
    const auto from = static_cast<size_t>(frame.FrameSize());
    const auto to = input.size() - static_cast<size_t>(frame.FrameSize());
    double worst = 0.0;
    for (size_t i = from; i < to; ++i) worst = std::max(worst, std::abs(double(output[i]) - input[i]));
    EXPECT_LT(worst, 1e-3) << InstructionSetName(path);
    EXPECT_EQ(frame.StepPath(), frame.UsesFastPath() ? path : InstructionSet::kScalar);
  }
}

TEST(SpectralFrame, FramesTooShortForTheRealTransformTakeTheReferencePath) {
  for (const int64_t base : {int64_t{8}, int64_t{16}}) {
    SpectralFrame frame;
    frame.Init(base, kOverlapFactor, kZeroPadFactor, 44100.0f);
    frame.SetPath(FastestInstructionSet());
    EXPECT_EQ(frame.UsesFastPath(), base >= 16 && FastestInstructionSet() != InstructionSet::kScalar) << base;
    EXPECT_TRUE(frame.ReferenceTransform().IsPlanned()) << base;
  }
}

}  // namespace
}  // namespace quelo::test
