// The vector math and per-bin steps of the fast frame path: accuracy
// against correctly rounded values, and the same bits on every path.
#include "dsp/detail/frame_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cpu/instruction_set.h"

namespace quelo::test {
namespace {

// Distance in units in the last place, through the ordered integer images.
int64_t UlpDistance(double a, double b) {
  auto ordered = [](double x) {
    int64_t i;
    std::memcpy(&i, &x, sizeof i);
    // Negative doubles have bit images that grow with their magnitude, so they are mirrored below
    // zero to make neighbouring values neighbouring integers. Both zeros land on 0, so this
    // distance cannot tell -0.0 from 0.0.
    return i < 0 ? INT64_MIN - i : i;
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

int64_t UlpDistance(float a, float b) {
  auto ordered = [](float x) {
    int32_t i;
    std::memcpy(&i, &x, sizeof i);
    // Widened before the subtraction, because two floats can lie further apart than an int32
    // holds: 2 and -2 are 2^31 apart.
    return static_cast<int64_t>(i < 0 ? INT32_MIN - i : i);
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

// Points (y, x): every angle of a fine circle at radii from 1e-30 to 1e30,
// ratios |y/x| from 1e-300 up in every quadrant, and random bit patterns.
void Atan2Sweep(std::vector<double>& y, std::vector<double>& x) {
  for (const double radius : {1e-30, 1e-3, 1.0, 7.5, 1e30}) {
    for (int i = 0; i < 200000; ++i) {
      // The half step keeps every point off the axes, where the quotient would be zero or
      // infinite; exact zeros have a test of their own.
      const double angle = -M_PI + 2 * M_PI * (i + 0.5) / 200000;
      y.push_back(radius * std::sin(angle));
      x.push_back(radius * std::cos(angle));
    }
  }
  for (double ratio = 1e-300; ratio < 1e300; ratio *= 1.37) {
    for (const double sy : {1.0, -1.0}) {
      for (const double sx : {1.0, -1.0}) {
        y.push_back(sy * ratio);
        x.push_back(sx);
        y.push_back(sy);
        x.push_back(sx * ratio);
      }
    }
  }
  std::mt19937_64 rng(17);
  // The two exponents are drawn independently, so |y/x| reaches from 2^-120 to 2^120, and the
  // signs pick the quadrant. The fixed seed gives the same points on every run.
  std::uniform_real_distribution<double> exponent(-60.0, 60.0), sign(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    y.push_back(std::copysign(std::exp2(exponent(rng)), sign(rng)));
    x.push_back(std::copysign(std::exp2(exponent(rng)), sign(rng)));
  }
}

TEST(FrameVectorMath, Atan2IsWithinTwoUlpOnEveryPathWithTheSameBits) {
  std::vector<double> y, x;
  Atan2Sweep(y, x);
  const auto n = static_cast<int64_t>(y.size());
  std::vector<double> scalar(y.size());
  // The scalar result has two uses: it is measured against the correct value, and then it is the
  // reference the other paths must equal bit for bit. The accuracy shown for it therefore holds
  // for all of them.
  Atan2OnPath(InstructionSet::kScalar, y.data(), x.data(), scalar.data(), n);
  int64_t worst = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Computed in long double and rounded once to double. Where long double is no wider than
    // double, the reference is only as accurate as the library's own atan2.
    const auto correct = static_cast<double>(std::atan2(static_cast<long double>(y[i]), static_cast<long double>(x[i])));
    worst = std::max(worst, UlpDistance(scalar[i], correct));
    ASSERT_LE(UlpDistance(scalar[i], correct), 2) << "atan2(" << y[i] << ", " << x[i] << ")";
  }
  // Reached only when every point has passed, since a failed ASSERT leaves the test; the figure
  // goes into the test report.
  RecordProperty("worst_ulp", static_cast<int>(worst));
  for (const InstructionSet path : AvailableInstructionSets()) {
    std::vector<double> out(y.size());
    Atan2OnPath(path, y.data(), x.data(), out.data(), n);
    // Compares bytes because == would accept 0.0 for -0.0.
    EXPECT_EQ(std::memcmp(out.data(), scalar.data(), out.size() * sizeof(double)), 0) << InstructionSetName(path);
  }
}

TEST(FrameVectorMath, Atan2KeepsTheSignsOfZeros) {
  struct Row { double y, x, expected; };
  const Row rows[] = {{0.0, 0.0, 0.0},        {-0.0, 0.0, -0.0},     {0.0, -0.0, M_PI},  {-0.0, -0.0, -M_PI},
                      {0.0, -1.0, M_PI},      {-0.0, -1.0, -M_PI},   {0.0, 2.0, 0.0},    {-0.0, 2.0, -0.0},
                      {1.0, 0.0, M_PI / 2},   {-1.0, -0.0, -M_PI / 2}};
  for (const InstructionSet path : AvailableInstructionSets()) {
    for (const Row& r : rows) {
      double out;
      // A single element is less than a full vector of doubles, so this also checks what a path
      // does with an incomplete one.
      Atan2OnPath(path, &r.y, &r.x, &out, 1);
      EXPECT_EQ(out, r.expected) << InstructionSetName(path) << " atan2(" << r.y << ", " << r.x << ")";
      // The sign needs its own check, as 0.0 == -0.0 passes the line above.
      EXPECT_EQ(std::signbit(out), std::signbit(r.expected)) << InstructionSetName(path) << " atan2(" << r.y << ", " << r.x << ")";
    }
  }
}

// Every float of [-4 pi, 4 pi] at a stride of 997 bit patterns, and a coarser
// sweep out to 2^20.
TEST(FrameVectorMath, SinCosAreWithinTwoUlpOnEveryPathWithTheSameBits) {
  std::vector<float> x;
  // Bit patterns of positive floats rise with their value, so equal steps give each power of two
  // about 8400 points, down to the subnormal numbers. The stride is odd, so the lowest bits vary
  // too.
  for (uint32_t bits = 0; bits < 0x41490fdbu; bits += 997) {  // 0 ... 4 pi
    float v;
    std::memcpy(&v, &bits, sizeof v);
    x.push_back(v);
    x.push_back(-v);
  }
  for (float v = 4 * static_cast<float>(M_PI); v < 1048576.0f; v = std::nextafter(v * 1.0001f, 2e6f)) x.push_back(v);
  const auto n = static_cast<int64_t>(x.size());
  std::vector<float> sine(x.size()), cosine(x.size());
  SinCosOnPath(InstructionSet::kScalar, x.data(), sine.data(), cosine.data(), n);
  for (int64_t i = 0; i < n; ++i) {
    const auto correctSine = static_cast<float>(std::sin(static_cast<double>(x[i])));
    const auto correctCosine = static_cast<float>(std::cos(static_cast<double>(x[i])));
    // The bound is relative to the result. Near multiples of pi the sine is tiny, so the reduction
    // of the argument has to be far more precise than a float for two units to hold.
    ASSERT_LE(UlpDistance(sine[i], correctSine), 2) << "sin " << x[i];
    ASSERT_LE(UlpDistance(cosine[i], correctCosine), 2) << "cos " << x[i];
  }
  for (const InstructionSet path : AvailableInstructionSets()) {
    std::vector<float> s(x.size()), c(x.size());
    SinCosOnPath(path, x.data(), s.data(), c.data(), n);
    EXPECT_TRUE(s == sine && c == cosine) << InstructionSetName(path);
  }
}

// The one-pass overlap-add against adding the whole frame and then moving
// the accumulator down a hop, bit for bit, at the frame sizes and hops of
// the processor and at sizes that leave bins to the scalar lanes.
TEST(FrameOverlapAdd, OnePassEqualsAddingThenMovingOnEveryPath) {
  struct Size { int64_t n, hop; };
  // The last two are the extremes: a hop of the whole frame leaves the accumulator all zeros, and
  // a hop of 0 puts out nothing and only adds.
  for (const Size size : {Size{8192, 2730}, Size{4096, 1365}, Size{1024, 341}, Size{13, 4}, Size{7, 7}, Size{5, 0}}) {
    const int64_t n = size.n, hop = size.hop;
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> window(n), samples(n), accumulator(n);
    for (int64_t i = 0; i < n; ++i) {
      window[i] = uniform(rng);
      samples[i] = uniform(rng) * 1e3f;
      accumulator[i] = uniform(rng);
    }
    const double windowGain = 8.0 / 3.0, outputGain = 0.5 / 3.0;
    // Twice the frame, so that the zeros moving in at the top are already there. With n 13 and hop
    // 4 the output is elements 0 to 3 and the new accumulator 4 to 16, the last four of them zero.
    // The hop must not exceed n.
    std::vector<float> added(2 * n, 0.0f);
    for (int64_t i = 0; i < n; ++i) {
      const double windowed = static_cast<double>(window[i]) * static_cast<double>(samples[i]);
      // The order of the operations is part of what is tested. The product of two floats is exact
      // in double, the gains follow one after the other, and the sum is rounded to float once;
      // multiplying the gains together first could change the last bit.
      added[i] = static_cast<float>(static_cast<double>(accumulator[i]) + (windowed * windowGain) * outputGain);
    }
    const std::vector<float> expectedOutput(added.begin(), added.begin() + hop);
    const std::vector<float> expectedAccumulator(added.begin() + hop, added.begin() + hop + n);
    for (const InstructionSet path : AvailableInstructionSets()) {
      // Each path gets a fresh copy, because the call updates the accumulator in place.
      std::vector<float> acc = accumulator, output(hop);
      OverlapAddOnPath(path, {window.data(), samples.data(), acc.data(), output.data(), n, hop, windowGain, outputGain});
      EXPECT_TRUE(output == expectedOutput) << InstructionSetName(path) << " n " << n << " hop " << hop;
      EXPECT_TRUE(acc == expectedAccumulator) << InstructionSetName(path) << " n " << n << " hop " << hop;
    }
  }
}

}  // namespace
}  // namespace quelo::test
