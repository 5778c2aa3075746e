// The decimation keeps the band the analysis reads, in time, and keeps what
// would alias into it out.
#include "dsp/analysis/decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quelo {
namespace {

constexpr double kTwoPi = 6.283185307179586;

TEST(Decimator, KeepsTheAnalysedBandInTimeAndStopsAliases) {
  struct Case {
    double rate;
    int factor;
  };
  for (const Case c : {Case{44100, 4}, Case{48000, 4}, Case{192000, 17}, Case{8000, 1}}) {
    Decimator d(c.rate, 2);
    EXPECT_EQ(d.Factor(), c.factor) << c.rate;
    const int64_t n = static_cast<int64_t>(c.rate);
    const double pass = 0.8 * d.PassTop();
    const double stop = d.OutputRate() - 0.95 * d.PassTop();  // aliases to just above the top
    std::vector<float> stereo(static_cast<size_t>(2 * n));
    for (int64_t t = 0; t < n; ++t) {
      // Left: the passed tone; right: the same tone plus one to be stopped.
      const double a = std::sin(kTwoPi * pass * static_cast<double>(t) / c.rate);
      const double b = c.factor > 1 ? std::sin(kTwoPi * stop * static_cast<double>(t) / c.rate) : 0.0;
      stereo[2 * t] = static_cast<float>(a);
      stereo[2 * t + 1] = static_cast<float>(a + 2.0 * b);
    }
    d.Add(stereo.data(), n);
    const std::vector<float> out = d.Finish();
    ASSERT_EQ(static_cast<int64_t>(out.size()), (n + c.factor - 1) / c.factor);
    // Away from the ends: the passed tone, at the input's time, within 1 %;
    // the stopped one at least 54 dB down.
    double error = 0.0;
    const auto m = static_cast<int64_t>(out.size());
    for (int64_t j = m / 4; j < 3 * m / 4; ++j) {
      const double t = static_cast<double>(j * c.factor);
      const double want = std::sin(kTwoPi * pass * t / c.rate);
      error = std::max(error, std::fabs(out[j] - want));
    }
    EXPECT_LT(error, c.factor > 1 ? 0.002 : 1e-6) << c.rate;
  }
}

}  // namespace
}  // namespace quelo
