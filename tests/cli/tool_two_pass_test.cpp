// The tool's default, two passes: the first over the whole file finds where
// the drone is, the cleaning follows it. A drone after silence, which the
// causal lock never took, is removed; the report names the span the first
// pass found; drone-free material is left alone and the warning says so.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <string>

#include "tests/cli/analysis/content_signals.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::test {
namespace {

constexpr double kRate = kContentRate;

Sound Mono(const Signal& s) { return Sound{int(kRate), 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, s}; }

// RMS of a - b over [from, to) seconds, re the RMS of `reference` there.
double DecibelsOver(const std::vector<float>& a, const Signal& b, const Signal& reference, double from, double to) {
  double difference = 0, level = 0;
  for (auto i = size_t(from * kRate); i < size_t(to * kRate) && i < a.size(); ++i) {
    difference += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    level += double(reference[i]) * reference[i];
  }
  return 10 * std::log10(difference / level);
}

// The energy of `a` - `b` at the harmonics of 236.5 Hz below 5 kHz over
// [from, to) seconds (Hann-weighted projections), re that of `reference`.
double DecibelsAtHarmonics(const std::vector<float>& a, const Signal& b, const Signal& reference, double from,
                           double to) {
  const auto first = size_t(from * kRate), last = size_t(to * kRate);
  double left = 0, level = 0;
  for (int n = 1; n * 236.5 < 5000; ++n) {
    std::complex<double> r{}, d{};
    for (size_t i = first; i < last; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - first) / double(last - first));
      const std::complex<double> turn = std::polar(w, -2 * M_PI * 236.5 * n * double(i) / kRate);
      r += (double(a[i]) - b[i]) * turn;
      d += double(reference[i]) * turn;
    }
    left += std::norm(r);
    level += std::norm(d);
  }
  return 10 * std::log10(left / level);
}

TEST(ToolTwoPasses, RemovesADroneThatStartsAfterSilence) {
  // 1 s of digital silence, then the drone alone: the causal lock held
  // nothing from the silence on (0.0 dB).
  Signal input = Silence(1.0);
  const Signal drone = Drone(236.5, 5.0);
  input.insert(input.end(), drone.begin(), drone.end());
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", Mono(input));
  const auto result = RunQuelo("-q -f " + (folder / "in.wav") + " " + (folder / "out.wav"));
  ASSERT_EQ(result.status, 0) << result.err;
  const Sound output = ReadSound(folder / "out.wav");
  const Signal none(input.size(), 0.0f);
  EXPECT_LT(DecibelsOver(output.samples, none, input, 1.5, 5.5), -50.0);
}

TEST(ToolTwoPasses, TheReportNamesTheSpanTheFirstPassFound) {
  // Speech throughout, the drone from 4 s on, 20 dB below it.
  const Signal speech = SpeechLike(10.0, 7);
  Signal drone = Silence(4.0);
  const Signal late = Drone(236.5, 6.0);
  drone.insert(drone.end(), late.begin(), late.end());
  const Signal input = Under(speech, drone, -20);
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", Mono(input));
  const auto result = RunQuelo("--report -f " + (folder / "in.wav") + " " + (folder / "out.wav"));
  ASSERT_EQ(result.status, 0) << result.err;
  const auto at = result.out.find("first pass: a drone over ");
  ASSERT_NE(at, std::string::npos) << result.out;
  const double start = std::stod(result.out.substr(at + std::string("first pass: a drone over ").size()));
  EXPECT_NEAR(start, 4.0, 1.0) << result.out;
  // The drone under the speech, taken down where it sounds (the causal
  // lock left it at -1.5 dB).
  const Sound output = ReadSound(folder / "out.wav");
  Signal dronePart(input.size());
  for (size_t i = 0; i < input.size(); ++i) dronePart[i] = input[i] - speech[i];
  EXPECT_LT(DecibelsAtHarmonics(output.samples, speech, dronePart, 5.5, 9.5), -8.0);
}

TEST(ToolTwoPasses, LeavesDroneFreeSpeechAloneAndSaysSo) {
  const Signal input = SpeechLike(8.0, 3);
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", Mono(input));
  const auto result = RunQuelo("--report -f " + (folder / "in.wav") + " " + (folder / "out.wav"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("first pass: no drone in the whole file"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("no drone at 236.5 Hz"), std::string::npos) << result.err;
  const Sound output = ReadSound(folder / "out.wav");
  EXPECT_LT(DecibelsOver(output.samples, input, input, 0.5, 7.5), -50.0);
}

}  // namespace
}  // namespace quelo::test
