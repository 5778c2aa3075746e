#include "dsp/harmonic_suppression.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "dsp/spectral_processor.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using test::LevelAt;
using test::ToDecibels;

// Buffers for calling the suppression step directly.
struct Bins {
  explicit Bins(int64_t h, float frequency = 0.0f, float level = 1.0f,
                int64_t medianHalfWidth = kMedianHalfWidthBins)
      : trueFrequency(h, frequency), magnitude(h, level), keepFlags(h), replaced(h), median(h),
        window(MedianScratchFloats(medianHalfWidth)), halfWidth(medianHalfWidth) {}

  HarmonicBandBuffers Buffers() {
    return {.trueFrequency = trueFrequency.data(),
            .magnitude = magnitude.data(),
            .keepFlags = keepFlags.data(),
            .replacedMagnitude = replaced.data(),
            .medianMagnitude = median.data(),
            .medianWindow = window.data(),
            .binCount = static_cast<int64_t>(magnitude.size()),
            .medianHalfWidth = halfWidth,
            .path = path};
  }
  void Suppress(double sampleRate, float intensity) {
    SuppressHarmonicBands(Buffers(), sampleRate, intensity * kIntensityExponentScale);
  }
  // The bins the step marks and takes medians for: an eighth of them.
  int64_t Replaced() const { return ReplacedBinCount(static_cast<int64_t>(magnitude.size())); }

  std::vector<float> trueFrequency, magnitude;
  std::vector<int32_t> keepFlags;
  std::vector<float> replaced, median, window;
  int64_t halfWidth;
  InstructionSet path = InstructionSet::kScalar;
};

// The median of bin k sorted afresh: the upper middle of the w bins below,
// bin k and the w - 1 above, clamped at the ends.
float ClampedWindowMedian(const std::vector<float>& levels, int64_t k, int64_t w) {
  const auto last = static_cast<int64_t>(levels.size()) - 1;
  std::vector<float> window;
  for (int64_t i = k - w; i < k + w; ++i) window.push_back(levels[std::clamp(i, int64_t{0}, last)]);
  std::sort(window.begin(), window.end());
  return window[w];
}

TEST(HarmonicBands, ToleranceByIntensityAndHarmonic) {
  struct Row { float intensity; float factor; float widths[4]; };
  const Row rows[] = {
      {0.00f, 1.0f,       {2.00f, 2.00f, 2.00f, 2.00f}},
      {0.25f, 1.0174797f, {6.13f, 10.27f, 22.67f, 43.34f}},
      {0.50f, 1.0352650f, {10.34f, 18.68f, 43.70f, 85.40f}},
      {0.75f, 1.0533611f, {14.62f, 27.24f, 65.10f, 128.20f}},
      {1.00f, 1.0717734f, {18.97f, 35.95f, 86.87f, 171.74f}}};
  const float harmonics[] = {236.5f, 473.0f, 1182.5f, 2365.0f};
  for (const Row& r : rows) {
    const float factor = ToleranceFactor(r.intensity * kIntensityExponentScale);
    EXPECT_NEAR(factor, r.factor, 1e-7) << r.intensity;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(BandHalfWidth(factor, harmonics[i]), r.widths[i], 0.006)
          << "intensity " << r.intensity << " harmonic " << harmonics[i];
    }
  }
}

TEST(HarmonicBands, BandEdgeIsExcludedAndJustInsideIsMarked) {
  const double nyquist = 22050.0;
  EXPECT_FALSE(IsNearHarmonic(238.5f, 1.0f, nyquist));
  EXPECT_FALSE(IsNearHarmonic(234.5f, 1.0f, nyquist));
  EXPECT_TRUE(IsNearHarmonic(std::nextafter(238.5f, 0.0f), 1.0f, nyquist));
  EXPECT_TRUE(IsNearHarmonic(std::nextafter(234.5f, 1000.0f), 1.0f, nyquist));
  // Harmonics beyond the first are tried too, up to nyquist and no further.
  EXPECT_TRUE(IsNearHarmonic(93 * 236.5f, 1.0f, nyquist));
  EXPECT_FALSE(IsNearHarmonic(94 * 236.5f, 1.0f, nyquist));
  // Below a 473 Hz sample rate no harmonic fits under nyquist.
  EXPECT_FALSE(IsNearHarmonic(236.5f, 1.0f, 236.0));
}

// The marking tries only the harmonics whose band can reach a bin; it must
// agree with trying every harmonic, for any intensity a host may set: the
// usual range, wide bands (beyond about 5.8) up to an infinite factor, and
// an underflowing one. The marked bins (the lowest eighth) sweep every
// frequency up to past nyquist.
TEST(HarmonicBands, MarkingAgreesWithTryingEveryHarmonic) {
  const float intensities[] = {0.0f, 0.25f, 0.5f, 1.0f, 2.0f,  4.9f,  5.0f,   5.9f,  9.99f, 10.0f,
                               10.01f, 30.0f, 1e30f, -1.0f, -7.0f, -1e30f, NAN};
  struct Case { double rate; InstructionSet path; bool finite; };
  // A frequency that is not finite sends the whole frame to the scalar marking.
  for (const Case& c : {Case{22050.0, InstructionSet::kScalar, false}, Case{48000.0, InstructionSet::kScalar, false},
                        Case{48000.0, InstructionSet::kAvx2, true}, Case{22050.0, InstructionSet::kAvx2, false}}) {
    const double rate = c.rate;
    const InstructionSet path = c.path;
    const double nyquist = rate / 2;
    const int64_t h = 8 * static_cast<int64_t>((nyquist + 600.0) / 0.37);
    Bins bins(h);
    bins.path = path;
    for (int64_t k = 0; k < bins.Replaced(); ++k) bins.trueFrequency[k] = static_cast<float>(-100.0 + 0.37 * k);
    bins.trueFrequency[0] = 238.5f;  // exactly on a band edge at intensity 0
    if (!c.finite) {
      bins.trueFrequency[1] = NAN;
      bins.trueFrequency[2] = INFINITY;
    }
    for (float intensity : intensities) {
      bins.Suppress(rate, intensity);
      const float factor = ToleranceFactor(intensity * kIntensityExponentScale);
      for (int64_t k = 0; k < bins.Replaced(); ++k) {
        ASSERT_EQ(bins.keepFlags[k] == 0, IsNearHarmonic(bins.trueFrequency[k], factor, nyquist))
            << InstructionSetName(path) << " intensity " << intensity << " at " << bins.trueFrequency[k] << " Hz";
      }
    }
  }
}

// At a high rate, with thousands of harmonics, right at and beside the band
// edges, where a candidate search that skips a harmonic would show: wide
// bands, and narrow ones on every path.
TEST(HarmonicBands, MarkingAgreesAtHighRatesOnTheBandEdges) {
  const double rate = 1058400.0;
  const double nyquist = rate / 2;
  using enum InstructionSet;
  const std::pair<float, InstructionSet> cases[] = {
      {6.0f, kScalar},  {9.99f, kScalar}, {10.0f, kScalar}, {10.01f, kScalar},
      {40.0f, kScalar}, {1e30f, kScalar}, {-1e30f, kScalar}, {0.0f, kAvx2},
      {0.5f, kAvx2},    {1.0f, kAvx2},    {5.8f, kAvx2},    {-5.0f, kAvx2}};
  for (const auto& [intensity, path] : cases) {
    const float factor = ToleranceFactor(intensity * kIntensityExponentScale);
    std::vector<float> frequencies = {-3.0f, -1.0f, 0.0f, static_cast<float>(nyquist) + 900.0f};
    for (float n = 1.0f; n * kDefaultFundamental <= nyquist; n += 37.0f) {
      for (float sign : {-1.0f, 1.0f}) {
        const float edge = n * kDefaultFundamental + sign * BandHalfWidth(factor, n * kDefaultFundamental);
        frequencies.insert(frequencies.end(), {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 1e30f)});
      }
    }
    Bins bins(8 * static_cast<int64_t>(frequencies.size()));
    bins.path = path;
    std::copy(frequencies.begin(), frequencies.end(), bins.trueFrequency.begin());
    bins.Suppress(rate, intensity);
    for (size_t k = 0; k < frequencies.size(); ++k) {
      ASSERT_EQ(bins.keepFlags[k] == 0, IsNearHarmonic(frequencies[k], factor, nyquist))
          << InstructionSetName(path) << " intensity " << intensity << " at " << frequencies[k] << " Hz";
    }
  }
}

// Every median must equal that of the window sorted afresh, duplicates
// included, at the widths of the 8, 44.1, 96 and 192 kHz frames (and one
// the vector steps do not take), on every path: with magnitudes all +0 or
// above (the vector path tracks the median) and with zeros of both signs
// and negative values (it slides the sorted window).
TEST(HarmonicBands, SlidingMedianEqualsSortingEachWindow) {
  for (const InstructionSet path : AvailableInstructionSets()) {
    for (const bool signs : {false, true}) {
      for (const int64_t w : {int64_t{10}, kMedianHalfWidthBins, 2 * kMedianHalfWidthBins, 4 * kMedianHalfWidthBins}) {
        Bins bins(8 * 2048, 0.0f, 1.0f, w);
        bins.path = path;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> coarse(0, 20);
        for (float& m : bins.magnitude) m = static_cast<float>(coarse(rng)) * 0.125f;
        if (signs) {
          for (size_t k = 0; k < bins.magnitude.size(); k += 7) bins.magnitude[k] = -0.0f;
          for (size_t k = 3; k < bins.magnitude.size(); k += 11) bins.magnitude[k] = -bins.magnitude[k];
        }
        const std::vector<float> levels = bins.magnitude;
        bins.Suppress(44100.0, 0.5f);
        for (int64_t k = 0; k < bins.Replaced(); ++k) {
          ASSERT_EQ(bins.median[k], ClampedWindowMedian(levels, k, w))
              << InstructionSetName(path) << " w " << w << " bin " << k;
        }
        // Bit for bit the scalar window's, zeros' signs included.
        Bins scalar(8 * 2048, 0.0f, 1.0f, w);
        scalar.magnitude = levels;
        scalar.Suppress(44100.0, 0.5f);
        ASSERT_EQ(0, std::memcmp(bins.median.data(), scalar.median.data(), sizeof(float) * bins.median.size()))
            << InstructionSetName(path) << " w " << w;
      }
    }
  }
}

TEST(HarmonicBands, NothingIsMarkedBelowA473HzSampleRate) {
  Bins bins(64, kDefaultFundamental);
  bins.Suppress(472.0, 1.0f);
  for (int64_t k = 0; k < bins.Replaced(); ++k) EXPECT_EQ(bins.keepFlags[k], 1);
}

// The windows repeat the first bin below it and, where so few bins are left
// that a marked bin's window reaches past them, the last bin above.
TEST(HarmonicBands, MedianWindowIsClampedAtTheEnds) {
  for (const auto& [h, path] : {std::pair{int64_t{8}, InstructionSet::kScalar}, std::pair{int64_t{16}, InstructionSet::kScalar},
                                 std::pair{int64_t{256}, InstructionSet::kScalar}, std::pair{int64_t{16}, InstructionSet::kAvx2},
                                 std::pair{int64_t{256}, InstructionSet::kAvx2}}) {
    Bins bins(h);  // every bin far from a harmonic: medians only, no replacement
    bins.path = path;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (float& m : bins.magnitude) m = uniform(rng);
    const std::vector<float> levels = bins.magnitude;
    bins.Suppress(44100.0, 0.5f);
    EXPECT_EQ(bins.median[0], levels[0]) << h;
    for (int64_t k = 0; k < bins.Replaced(); ++k) {
      EXPECT_EQ(bins.median[k], ClampedWindowMedian(levels, k, kMedianHalfWidthBins))
          << h << " " << InstructionSetName(path) << " bin " << k;
    }
    EXPECT_EQ(bins.magnitude, levels);  // nothing marked: nothing replaced
  }
}

TEST(HarmonicBands, ReplacesOnlyBelowAnEighthOfTheBins) {
  const int64_t h = 2048;
  Bins bins(h, 473.0f);  // every bin inside a band
  bins.magnitude[100] = 10.0f;
  bins.magnitude[255] = 10.0f;
  bins.magnitude[256] = 10.0f;
  bins.magnitude[300] = 10.0f;
  bins.Suppress(44100.0, 0.5f);
  EXPECT_EQ(bins.magnitude[100], 1.0f);
  EXPECT_EQ(bins.magnitude[255], 1.0f);
  EXPECT_EQ(bins.magnitude[256], 10.0f);
  EXPECT_EQ(bins.magnitude[300], 10.0f);
  for (int64_t k = 0; k < bins.Replaced(); ++k) ASSERT_EQ(bins.keepFlags[k], 0);
}

TEST(HarmonicBands, AMarkedBinIsNeverRaisedToItsMedian) {
  Bins bins(2048, 473.0f);
  bins.magnitude[50] = 0.1f;
  bins.Suppress(44100.0, 0.5f);
  EXPECT_EQ(bins.magnitude[50], 0.1f);
}

// Levels of a drone's harmonics and a 1000 Hz tone before and after the
// effect, on a long window once 30 frames have passed.
struct DroneCase { float rate; };

std::ostream& operator<<(std::ostream& out, const DroneCase& c) { return out << c.rate << " Hz"; }

class DroneRemoval : public ::testing::TestWithParam<DroneCase> {};

TEST_P(DroneRemoval, LowHarmonicsFallAndEverythingElseKeepsItsLevel) {
  const double rate = GetParam().rate;
  SpectralProcessor p;
  p.InitForRate(static_cast<float>(rate));
  const size_t window = static_cast<size_t>(p.FrameSize()) * 8;
  const size_t start = static_cast<size_t>(30 * p.Hop() + p.FrameSize());
  const size_t length = start + window + static_cast<size_t>(p.FrameSize());
  const std::vector<float> input =
      test::Mix(test::Drone(rate, length, 0.1f), test::Tone(rate, length, 1000.0, 0.1f));
  std::vector<float> out(length);
  p.Process(static_cast<int64_t>(length), input.data(), out.data(), 0.5f);

  auto levelChange = [&](double f) {
    return ToDecibels(LevelAt(out, start + p.FrameSize(), window, f, rate) /
                      LevelAt(input, start, window, f, rate));
  };
  for (int n = 1; n * kDefaultFundamental < rate / 2; ++n) {
    const double f = n * kDefaultFundamental;
    if (f < rate / 16) {
      if (std::fabs(f - 1000.0) > 150.0) {
        EXPECT_LT(levelChange(f), -30.0) << f << " Hz";
      }
    } else if (f > rate / 16 + 100.0) {
      EXPECT_NEAR(levelChange(f), 0.0, 0.5) << f << " Hz";
    }
  }
  EXPECT_NEAR(levelChange(1000.0), 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Rates, DroneRemoval, ::testing::Values(
    DroneCase{8000}, DroneCase{16000}, DroneCase{22050}, DroneCase{44100}, DroneCase{48000}),
    [](const auto& testCase) { return std::to_string(static_cast<int>(testCase.param.rate)); });

TEST(DroneRemoval, SuddenDroneIsSuppressedProgressively) {
  const double rate = 44100.0;
  SpectralProcessor p;
  p.InitForRate(static_cast<float>(rate));
  const size_t onset = 10 * static_cast<size_t>(p.Hop());
  const size_t length = onset + 30 * static_cast<size_t>(p.Hop()) + static_cast<size_t>(p.FrameSize());
  const std::vector<float> input = test::Drone(rate, length, 0.1f, onset);
  std::vector<float> out(length);
  p.Process(static_cast<int64_t>(length), input.data(), out.data(), 0.5f);

  const size_t hop = static_cast<size_t>(p.Hop());
  auto levelOverFrames = [&](size_t first, size_t last) {
    return test::Rms(out, onset + p.FrameSize() + first * hop, (last - first + 1) * hop);
  };
  EXPECT_GT(levelOverFrames(1, 3), 2.0 * levelOverFrames(20, 25));
}

// A jump of a suppressed drone is a transient: it passes at once.
TEST(DroneRemoval, TransientOnAMarkedBinStillPasses) {
  const double rate = 44100.0;
  SpectralProcessor p;
  p.InitForRate(static_cast<float>(rate));
  const size_t jump = 40 * static_cast<size_t>(p.Hop());
  const size_t length = jump + 4 * static_cast<size_t>(p.FrameSize());
  std::vector<float> input = test::Tone(rate, length, 473.0, 0.01f);
  for (size_t t = jump; t < length; ++t) input[t] *= 20.0f;
  std::vector<float> out(length);
  p.Process(static_cast<int64_t>(length), input.data(), out.data(), 0.5f);

  const size_t n = static_cast<size_t>(p.FrameSize());
  const double before = LevelAt(out, jump - n, n, 473.0, rate) / LevelAt(input, jump - 2 * n, n, 473.0, rate);
  const double after = LevelAt(out, jump + n + n / 2, n, 473.0, rate) / LevelAt(input, jump + n / 2, n, 473.0, rate);
  EXPECT_LT(ToDecibels(before), -20.0);
  EXPECT_GT(ToDecibels(after), -6.0);
}

}  // namespace
}  // namespace quelo::test
