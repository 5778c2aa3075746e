// The fundamental search on synthetic steadiness-weighted spectra: what a
// steady harmonic series leaves in C after the stage's slow average, each
// line |A|^2 |G(nu - k)|^2 turning by its own advance per hop, over a faint
// background of what averaged out.
#include "dsp/tracking/fundamental_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dsp/tracking/hann_lobe.h"
#include "tests/support/portable_random.h"

namespace quelo::test {
namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 44100.0;
constexpr int64_t kFrame = 4096, kHop = kFrame / 3, kBins = kFrame / 2 + 1;
constexpr double kBinWidth = kRate / kFrame;
constexpr double kFundamental = 236.5;

// A steady partial at f Hz of power `power` in C.
void AddLine(std::vector<Complex>& c, const HannLobeTable& table, double f, double power) {
  const double nu = f / kBinWidth;
  const double centre = std::nearbyint(nu);
  Complex lobe[kLobeSpan];
  table.Lobe(nu - centre, lobe);
  const Complex advance = std::polar(1.0, kTwoPi * f * kHop / kRate);
  for (int j = -kLobeHalfSpan; j <= kLobeHalfSpan; ++j) {
    const auto k = static_cast<int64_t>(centre) + j;
    if (k > 0 && k < kBins) c[k] += power * std::norm(lobe[j + kLobeHalfSpan]) * advance;
  }
}

struct Partials {
  double f0;
  int first, every, last;  // harmonics first, first + every, ... up to last (0: up to the search's top)
};

struct SearchCase {
  std::string name;
  std::vector<Partials> series;
  bool found;
  double f0;  // the estimate expected, where found
};

std::ostream& operator<<(std::ostream& out, const SearchCase& c) { return out << c.name; }

std::vector<Complex> SteadySpectrum(const SearchCase& c) {
  const HannLobeTable table(kFrame);
  std::vector<Complex> spectrum(kBins);
  // What averaged out: small, of random phase.
  test::PortableRandom random(11);
  for (Complex& v : spectrum) v = std::polar(1e-6 * (0.5 + random.Uniform()), kTwoPi * random.Uniform());
  for (const Partials& p : c.series) {
    const int last = p.last > 0 ? p.last : static_cast<int>(std::floor(0.5 * kRate / p.f0)) - 1;
    for (int n = p.first; n <= last; n += p.every) AddLine(spectrum, table, n * p.f0, 1.0 / (n * n));
  }
  return spectrum;
}

class FundamentalSearchOnSteadySpectra : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FundamentalSearchOnSteadySpectra, FindsOnlyADrone) {
  const SearchCase& c = GetParam();
  FundamentalSearch search;
  search.Init(kBins, kFrame, kHop, kRate, 1000.0);
  search.SetRange(kFundamental * 0.975, kFundamental * 1.025);
  search.SetRule(kLineSearchRule);
  const std::vector<Complex> spectrum = SteadySpectrum(c);
  std::vector<double> scratch(2 * kBins);
  const FundamentalEstimate e = search.Estimate(spectrum.data(), kFundamental, scratch.data());
  EXPECT_EQ(e.found, c.found) << "best " << e.best << ", median " << e.base << ", estimate " << e.f0;
  if (c.found && e.found) {
    EXPECT_NEAR(e.f0, c.f0, 0.01);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Series, FundamentalSearchOnSteadySpectra,
    ::testing::Values(
        // Every harmonic to half the rate, 1 % above the setting.
        SearchCase{"drone", {{238.9, 1, 1, 0}}, true, 238.9},
        // The odd harmonics only: still the drone's whole series.
        SearchCase{"odd_harmonics", {{234.2, 1, 2, 0}}, true, 234.2},
        // A note at three times a fundamental in the range, with its
        // harmonics: lines at every third harmonic of that fundamental.
        SearchCase{"notes_at_every_third_harmonic", {{240.1, 3, 3, 0}}, false, 0.0},
        // A sustained note in the range whose series ends by the 8th.
        SearchCase{"series_ending_by_the_8th", {{237.3, 1, 1, 8}}, false, 0.0},
        // A drone beside such a note: the drone's series is found.
        SearchCase{"drone_beside_a_short_series", {{235.1, 1, 1, 0}, {240.6, 1, 1, 6}}, true, 235.1},
        SearchCase{"nothing_steady", {}, false, 0.0},
        // A series just below the range (230.6 Hz): its comb peaks at the
        // range's edge, which under speech a voice's series once moved a
        // loop holding the drone to. No estimate; just inside, it is one.
        SearchCase{"series_just_below_the_range", {{230.45, 1, 1, 0}}, false, 0.0},
        SearchCase{"series_just_above_the_edge", {{231.2, 1, 1, 0}}, true, 231.2}),
    [](const auto& testCase) { return testCase.param.name; });

// Without the edge rule the series below the range is taken at the edge.
TEST(FundamentalSearch, AnEdgePeakIsNoEstimate) {
  FundamentalSearch search;
  search.Init(kBins, kFrame, kHop, kRate, 1000.0);
  search.SetRange(kFundamental * 0.975, kFundamental * 1.025);
  const std::vector<Complex> spectrum = SteadySpectrum({"below", {{230.45, 1, 1, 0}}, false, 0.0});
  std::vector<double> scratch(2 * kBins);
  SearchRule rule = kLineSearchRule;
  rule.edgeIsNoEstimate = false;
  search.SetRule(rule);
  EXPECT_TRUE(search.Estimate(spectrum.data(), kFundamental, scratch.data()).found);
  search.SetRule(kLineSearchRule);
  EXPECT_FALSE(search.Estimate(spectrum.data(), kFundamental, scratch.data()).found);
}

// The comb at one frequency, as the stage takes it on the frames between
// searches, is the full search's comb there.
TEST(FundamentalSearch, CombAtIsTheSearchsComb) {
  FundamentalSearch search;
  search.Init(kBins, kFrame, kHop, kRate, 1000.0);
  search.SetRange(kFundamental * 0.975, kFundamental * 1.025);
  const std::vector<Complex> spectrum = SteadySpectrum({"drone", {{238.9, 1, 1, 0}}, true, 238.9});
  std::vector<double> scratch(2 * kBins);
  const FundamentalEstimate e = search.Estimate(spectrum.data(), 238.9, scratch.data());
  EXPECT_EQ(search.CombAt(spectrum.data(), 238.9, scratch.data()), e.here);
  EXPECT_GT(e.here, 3.0);
  EXPECT_LT(search.CombAt(spectrum.data(), 232.0, scratch.data()), 1.0);
}

}  // namespace
}  // namespace quelo::test
