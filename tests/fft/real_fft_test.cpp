/*
 * Checks the real transform, which turns n samples in place into the n/2 + 1 complex bins 0 ...
 * n/2 and back. The spectrum takes n + 2 floats, but Inverse also clears floats n ... 2n-1, so a
 * buffer that goes through it needs 2n. Results are compared with the direct DFT, with closed-form
 * spectra and with the original samples. The last tests cover which sizes the table builders
 * accept and what happens on plans that hold no table.
 */
#include "fft/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "fft/complex_fft.h"
#include "fft/detail/cos_table.h"
#include "tests/fft/reference_dft.h"
#include "tests/fft/unserved_calls.h"

namespace quelo::test {
namespace {


// Relative to the largest value: one single-precision transform agrees with
// the exact DFT to a few 1e-7; a round trip compounds two of them.
constexpr double kTolerance = 4e-7;
constexpr double kRoundTripTolerance = 1e-6;

// n real samples in floats 0 ... n-1 of a buffer of 2n floats.
std::vector<float> SignalBuffer(const std::vector<float>& samples) {
  // Forward alone would need only n + 2 floats; the full 2n are there for Inverse, which writes
  // zeros up to the end.
  std::vector<float> data(2 * samples.size(), 0.0f);
  std::copy(samples.begin(), samples.end(), data.begin());
  return data;
}

// The parameter is the base-2 exponent of n, as in the size computed from it below.
class RealFftSizes : public ::testing::TestWithParam<int> {};

TEST_P(RealFftSizes, ForwardMatchesDirectDftAndRoundTrips) {
  const int32_t n = 1 << GetParam();
  const std::vector<float> samples = RandomFloats(n, GetParam());
  Spectrum signal(samples.begin(), samples.end());
  // Bins above n/2 are not asked for: for real input X[n-k] is the conjugate of X[k], and the
  // transform does not return them.
  const Spectrum expected = DirectDft(signal, -1, n / 2 + 1);

  // Floats n ... 2n-1 start as leftovers: Forward must clear float n+1 and
  // Inverse the whole upper half.
  std::vector<float> data = SignalBuffer(samples);
  std::fill(data.begin() + n, data.end(), 9.0f);
  const RealFft fft(n);
  fft.Forward(data.data());
  // Bins 0 and n/2 of a real signal have no imaginary part. Their slots, floats 1 and n+1 (1 and
  // 17 for n = 16), must be exactly zero, not merely small.
  EXPECT_EQ(data[1], 0.0f);
  EXPECT_EQ(data[n + 1], 0.0f);
  EXPECT_LT(RelativeError(FromInterleaved(data.data(), n / 2 + 1), expected, n / 2 + 1), kTolerance);

  fft.Inverse(data.data());
  const std::vector<float> returned(data.begin(), data.begin() + n);
  Spectrum returnedSignal(returned.begin(), returned.end());
  // The samples are compared without rescaling, so Inverse has to include the normalisation
  // itself.
  EXPECT_LT(RelativeError(returnedSignal, signal, n), kRoundTripTolerance);
  EXPECT_TRUE(std::all_of(data.begin() + n, data.end(), [](float v) { return v == 0.0f; }));
}

// 16: the 8-point core and 9 bins; up to 16384.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFftSizes, ::testing::Range(4, 15));

// Known spectra at the smallest and the largest size (a 2^19-point core).
TEST(RealFft, KnownSignalsGiveTheirSpectra) {
  struct Case {
    const char* name;
    std::function<float(int64_t j)> signal;
    // Gives the exact value of bin k for size n. The alternating signal is e^(i*pi*j), so all of
    // it lands in bin n/2 with the value n: 16 in bin 8 when n = 16.
    std::function<std::complex<double>(int64_t k, int64_t n)> spectrum;
  };
  const Case cases[] = {
      {"impulse at 0", [](int64_t j) { return j == 0 ? 1.0f : 0.0f; },
       [](int64_t, int64_t) { return std::complex<double>(1.0, 0.0); }},
      {"impulse at 1", [](int64_t j) { return j == 1 ? 1.0f : 0.0f; },
       [](int64_t k, int64_t n) { return std::polar(1.0, -2.0 * std::numbers::pi * k / n); }},
      {"alternating", [](int64_t j) { return j % 2 == 0 ? 1.0f : -1.0f; },
       [](int64_t k, int64_t n) { return std::complex<double>(k == n / 2 ? n : 0.0, 0.0); }},
  };
  for (const int32_t n : {16, 1048576}) {
    for (const Case& c : cases) {
      // Only Forward runs on this buffer, so n + 2 floats are enough.
      std::vector<float> data(n + 2, 0.0f);
      for (int64_t j = 0; j < n; ++j) data[j] = c.signal(j);
      const RealFft fft(n);
      fft.Forward(data.data());
      double worst = 0.0;
      double largest = 0.0;
      for (int64_t k = 0; k <= n / 2; ++k) {
        const std::complex<double> expected = c.spectrum(k, n);
        largest = std::max(largest, std::abs(expected));
        worst = std::max(worst, std::abs(std::complex<double>(data[2 * k], data[2 * k + 1]) - expected));
      }
      // Dividing by the largest bin lets one limit serve all cases: impulses peak at 1, but the
      // alternating signal peaks at n, where single precision cannot keep an absolute error of
      // 1e-6.
      EXPECT_LT(worst / largest, 1e-6) << c.name << ", n " << n;
    }
  }
}

TEST(RealFft, RoundTripAtLargestSize) {
  const int32_t n = 1048576;
  const std::vector<float> samples = RandomFloats(n, 5);
  std::vector<float> data = SignalBuffer(samples);
  const RealFft fft(n);
  fft.Forward(data.data());
  fft.Inverse(data.data());
  double worst = 0.0;
  // Samples lie in [-1, 1), so the absolute error is used directly without dividing by the largest
  // value.
  for (int32_t j = 0; j < n; ++j) worst = std::max(worst, std::abs(static_cast<double>(data[j]) - samples[j]));
  EXPECT_LT(worst, kRoundTripTolerance);
}

TEST(RealFft, InverseIgnoresImaginarySlotsOfDcAndNyquist) {
  const int32_t n = 64;
  const RealFft fft(n);
  std::vector<float> clean = SignalBuffer(RandomFloats(n, 9));
  fft.Forward(clean.data());
  std::vector<float> dirty = clean;
  // Forward left zeros in these two slots. The values put there are large enough to change the
  // result if Inverse let them into its arithmetic.
  dirty[1] = 123.0f;
  dirty[n + 1] = -7.0f;
  fft.Inverse(clean.data());
  fft.Inverse(dirty.data());
  // Compares all 2n floats exactly, the cleared upper half included.
  EXPECT_EQ(dirty, clean);
}

TEST(RealFft, TableBuildAcceptsPowersOfTwoFrom16To1048576) {
  struct Case {
    int64_t n;
    int64_t realStatus;
    int64_t complexStatus;
  };
  // One above the complex plan's range at both ends: the core is n/2 points.
  const Case cases[] = {{8, 1, 0}, {16, 0, 0}, {524288, 0, 0}, {1048576, 0, 1}, {2097152, 1, 1}, {3000, 1, 1}};
  for (const Case& c : cases) {
    // Sized for the largest n tried, even though that size is rejected. Both builders write to it
    // in turn, and its contents are not examined here.
    std::vector<float> table(2097152 / 4 + 1, -5.0f);
    int64_t realLog2Size = -1;
    int64_t complexLog2Size = -1;
    EXPECT_EQ(fft_detail::BuildRealCosTable(realLog2Size, c.n, table.data()), c.realStatus) << "n " << c.n;
    EXPECT_EQ(fft_detail::BuildComplexCosTable(complexLog2Size, c.n, table.data()), c.complexStatus) << "n " << c.n;
    // Both builders must report the same exponent for a size, also when one or both reject it.
    EXPECT_EQ(realLog2Size, complexLog2Size);
    // The predicted length has to follow the builder's verdict: 16 gives 5 floats, while 8 gives 0
    // here and 3 for the complex plan.
    EXPECT_EQ(RealFft::TableFloats(c.n), c.realStatus == 0 ? c.n / 4 + 1 : 0) << "n " << c.n;
    EXPECT_EQ(ComplexFft::TableFloats(c.n), c.complexStatus == 0 ? c.n / 4 + 1 : 0) << "n " << c.n;
  }
}

// Size 8 is refused here although the complex plan accepts it, since its core would have only 4
// points.
TEST(RealFft, UnservedCallsLeaveDataUnchanged) {
  ExpectUnservedCallsLeaveDataUnchanged<RealFft>({
      {"forward on empty plan", 0, PlanCall::kForward},
      {"inverse on empty plan", 0, PlanCall::kInverse},
      {"forward rejected 8", 8, PlanCall::kForward},
      {"inverse rejected 8", 8, PlanCall::kInverse},
      {"forward rejected 3000", 3000, PlanCall::kForward},
      {"forward negative size", -16, PlanCall::kForward},
  }, 19);
}

}  // namespace
}  // namespace quelo::test
