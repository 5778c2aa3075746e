// The whole-stream search for a steady harmonic series: drones and hum are
// found at their fundamental (not at a multiple or a divisor) under speech-
// and music-like content; sustained notes, speech, noise and silence are not
// taken for a drone.
#include "cli/analysis/harmonic_series_finder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/cli/analysis/content_signals.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {

constexpr double kRate = kContentRate;  // the finder's frame is 0.37 s at any rate


std::optional<HarmonicSeries> Strongest(const Signal& signal, double rate = kRate, int channels = 1) {
  HarmonicSeriesFinder finder(rate, channels);
  // Uneven pieces, as a file's slices come.
  for (size_t at = 0; at < signal.size();) {
    const size_t frames = std::min<size_t>(1000 + at % 777, (signal.size() - at) / channels);
    if (frames == 0) break;
    finder.Add(signal.data() + at, int64_t(frames));
    at += frames * channels;
  }
  return finder.Strongest();
}

struct SeriesCase {
  std::string name;
  std::function<Signal()> make;
  double expectedHz;  // 0: nothing to find
  // Relative; well within what the tracking method's search and loop pull in.
  double tolerance = 5e-4;
};

TEST(HarmonicSeriesFinder, FindsSteadySeriesAtTheirFundamentalAndNothingElse) {
  const double s = 12.0;  // shorter music in one key can keep a comb steady
  const std::vector<SeriesCase> cases = {
      {"drone alone", [&] { Signal d = Drone(236.5, s); AddInto(d, Noise(s, 1e-3, 1)); return d; }, 236.5},
      {"drone under speech", [&] { return Under(SpeechLike(s, 2), Drone(236.5, s)); }, 236.5},
      {"drone under music", [&] { return Under(MusicLike(s, 3), Drone(236.5, s)); }, 236.5},
      {"50 Hz hum under speech", [&] { return Under(SpeechLike(s, 4), Drone(50, s)); }, 50},
      {"60 Hz hum under music", [&] { return Under(MusicLike(s, 5), Drone(60, s)); }, 60},
      {"odd harmonics only", [&] { return Under(SpeechLike(s, 6), Drone(120.3, s, 2)); }, 120.3},
      {"800 Hz drone", [&] { return Under(SpeechLike(s, 7), Drone(800, s)); }, 800},
      {"drone drifting by 0.3 %", [&] { Signal d = DriftingDrone(236.5, 0.003, s); AddInto(d, Noise(s, 0.02, 14)); return d; },
       236.5, 0.003},  // somewhere within the drift
      {"speech", [&] { return SpeechLike(s, 8); }, 0},
      {"music of sustained notes", [&] { return MusicLike(s, 9); }, 0},
      {"music, another", [&] { return MusicLike(s, 10); }, 0},
      {"white noise", [&] { return Noise(s, 0.1, 11); }, 0},
      {"silence", [&] { return Silence(s); }, 0},
  };
  for (const auto& c : cases) {
    const auto found = Strongest(c.make());
    if (c.expectedHz == 0) {
      EXPECT_FALSE(found) << c.name << ": " << found->fundamentalHz << " Hz, steadiness " << found->steadiness;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_NEAR(found->fundamentalHz, c.expectedHz, c.tolerance * c.expectedHz) << c.name;
    EXPECT_GE(found->steadyHarmonics, 3) << c.name;
  }
}

// What a check of a chosen fundamental asks: is there a series near it, and
// which other one is there.
TEST(HarmonicSeriesFinder, AnswersNearAChosenFundamental) {
  const Signal hum = Under(SpeechLike(8, 12), Drone(60, 8));
  HarmonicSeriesFinder finder(kRate, 1);
  finder.Add(hum.data(), int64_t(hum.size()));
  EXPECT_FALSE(finder.Near(236.5));
  EXPECT_FALSE(finder.Near(50));
  const auto near = finder.Near(60);
  ASSERT_TRUE(near);
  EXPECT_NEAR(near->fundamentalHz, 60, 0.01);
  EXPECT_GT(finder.SteadinessAt(60), kSteadySeries);
  EXPECT_LT(finder.SteadinessAt(236.5), 0.1);
  ASSERT_TRUE(finder.Strongest());
  EXPECT_NEAR(finder.Strongest()->fundamentalHz, 60, 0.01);
}

// The channels' evidence is pooled without summing them, so a drone in
// opposite phase on two channels is still found; a stream shorter than a
// frame gives nothing.
TEST(HarmonicSeriesFinder, PoolsChannelsAndToleratesShortStreams) {
  const Signal drone = Drone(236.5, 4), speech = SpeechLike(4, 13);
  Signal stereo(2 * drone.size());
  for (size_t i = 0; i < drone.size(); ++i) {
    stereo[2 * i] = 0.05f * drone[i] + speech[i];
    stereo[2 * i + 1] = -0.05f * drone[i];
  }
  const auto found = Strongest(stereo, kRate, 2);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->fundamentalHz, 236.5, 0.01);

  HarmonicSeriesFinder tiny(kRate, 1);
  tiny.Add(drone.data(), tiny.FrameSize() - 1);
  EXPECT_FALSE(tiny.Strongest());
  EXPECT_EQ(tiny.SteadinessAt(236.5), 0.0);
}

TEST(HarmonicSeriesFinder, FindsTheDroneAtEveryRate) {
  for (double rate : {8000.0, 44100.0, 96000.0}) {
    Signal d = Drone(236.5, 4, 1, rate);
    const auto found = Strongest(d, rate);
    ASSERT_TRUE(found) << rate;
    EXPECT_NEAR(found->fundamentalHz, 236.5, 0.01) << rate;
  }
}

}  // namespace
}  // namespace quelo::test
