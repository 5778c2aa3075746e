/*
 * Checks how the frame follows from the sample rate. The rate picks a power-of-two ratio, the
 * frame is 4096 times that ratio, the hop is a third of the frame rounded down, and the retained
 * input is the rest. The table runs this both through an initialised processor and through the
 * free function, and the later tests pin the ratio's edges, the median width and the window.
 */
#include "dsp/frame_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "dsp/harmonic_suppression.h"
#include "dsp/spectral_processor.h"

namespace quelo::test {
namespace {

struct RateRow {
  float rate;
  float rateRatio;
  int64_t frameSize;
  int64_t hop;
  int64_t retainedInput;
  double binSpacing;
};

std::ostream& operator<<(std::ostream& out, const RateRow& row) { return out << row.rate << " Hz"; }

class GeometryByRate : public ::testing::TestWithParam<RateRow> {};

TEST_P(GeometryByRate, InitDerivesTheFrameFromTheRate) {
  const RateRow row = GetParam();
  SpectralProcessor p;
  p.InitForRate(row.rate);
  EXPECT_EQ(p.Frame().RateRatio(), row.rateRatio);
  EXPECT_EQ(p.FrameSize(), row.frameSize);
  EXPECT_EQ(p.Hop(), row.hop);
  EXPECT_EQ(p.RetainedInput(), row.retainedInput);
  // Equality holds for these doubles because each frame size is a power of two, so dividing the
  // rate by it is exact: 44100 / 4096 = 10.7666015625.
  EXPECT_EQ(p.Frame().BinSpacing(), row.binSpacing);
  EXPECT_EQ(p.InputFill(), row.retainedInput);
  // Dividing both sides by 16 lets the transform be up to 15 longer than the frame: 4096 and 4111
  // both give 256.
  EXPECT_EQ(p.TransformSize() / 16, row.frameSize / 16);

  const FrameGeometry g = ComputeFrameGeometry(kBaseFrameSize, kOverlapFactor, row.rate);
  EXPECT_EQ(g.frameSize, row.frameSize);
  EXPECT_EQ(g.retainedInput, row.retainedInput);
}

INSTANTIATE_TEST_SUITE_P(CommonRates, GeometryByRate, ::testing::Values(
    RateRow{8000, 0.125f, 512, 170, 342, 15.625},
    RateRow{11025, 0.25f, 1024, 341, 683, 10.7666015625},
    RateRow{16000, 0.25f, 1024, 341, 683, 15.625},
    RateRow{22050, 0.5f, 2048, 682, 1366, 10.7666015625},
    RateRow{32000, 1.0f, 4096, 1365, 2731, 7.8125},
    RateRow{44100, 1.0f, 4096, 1365, 2731, 10.7666015625},
    RateRow{48000, 1.0f, 4096, 1365, 2731, 11.71875},
    RateRow{64000, 1.0f, 4096, 1365, 2731, 15.625},
    RateRow{88200, 2.0f, 8192, 2730, 5462, 10.7666015625},
    RateRow{96000, 2.0f, 8192, 2730, 5462, 11.71875},
    RateRow{176400, 4.0f, 16384, 5461, 10923, 10.7666015625},
    RateRow{192000, 4.0f, 16384, 5461, 10923, 11.71875}),
    [](const auto& testCase) { return std::to_string(static_cast<int>(testCase.param.rate)); });

TEST(RateRatio, RangeEdgesFallOnTheRightSide) {
  struct Edge { double rate; float ratio; };
  // The edges lie at 44100 multiplied or divided by 1.5, 2.5, 5.5 and so on. A rate exactly on one
  // goes to the side away from 1: 66150 already takes 2, and 29400 still takes 0.5.
  const Edge edges[] = {
      {1961, 1.0f / 16}, {3834, 1.0f / 16}, {3835, 0.125f}, {8018, 0.125f},
      {8019, 0.25f},     {17640, 0.25f},    {17641, 0.5f},  {29400, 0.5f},
      {29401, 1.0f},     {66149, 1.0f},     {66150, 2.0f},  {110249, 2.0f},
      {110250, 4.0f},    {242549, 4.0f},    {242550, 8.0f}, {507149, 8.0f}};
  for (const Edge& e : edges) EXPECT_EQ(RateRatio(e.rate), e.ratio) << e.rate << " Hz";
}

TEST(MedianHalfWidth, ScalesWithTheFrameButNeverDropsBelowTwelve) {
  EXPECT_EQ(MedianHalfWidth(1.0f), 12);
  EXPECT_EQ(MedianHalfWidth(2.0f), 24);
  EXPECT_EQ(MedianHalfWidth(4.0f), 48);
  EXPECT_EQ(MedianHalfWidth(0.5f), 12);
  EXPECT_EQ(MedianHalfWidth(0.125f), 12);
  EXPECT_EQ(MedianHalfWidth(1.0f / 16), 12);
}

TEST(SpectralProcessorInit, WindowPhaseAdvanceAndPlan) {
  SpectralProcessor p;
  p.InitForRate(44100.0f);
  EXPECT_EQ(p.Frame().Window()[0], 0.0f);
  EXPECT_EQ(p.Frame().Window()[2048], 1.0f);
  EXPECT_EQ(p.Frame().Window()[1024], static_cast<float>(std::cos((1024 * 6.283185307179586) * (1.0 / 4096)) * -0.5 + 0.5));
  EXPECT_EQ(p.Frame().Window().size(), 4096u);
  // The hop is rounded down from 1365.33, so the advance is 2.09388 and not 2 pi / 3 = 2.09440.
  EXPECT_DOUBLE_EQ(p.Frame().PhaseAdvance(), 6.283185307179586 * 1365 / 4096);
  EXPECT_NEAR(p.Frame().PhaseAdvance(), 2.09388, 1e-5);
  // Planned up front, so that no frame allocates.
  EXPECT_EQ(p.Frame().ReferenceTransform().Size(), 4096);
  EXPECT_TRUE(p.Frame().ReferenceTransform().IsPlanned());
}

}  // namespace
}  // namespace quelo::test
