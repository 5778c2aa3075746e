// The drone's measurement: every harmonic's level in dB re full scale before
// and after, which ones the method treats, the fundamental found (off the
// setting, drifting), files with no drone, silence, channels and short
// streams.
#include "cli/analysis/drone_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "tests/cli/analysis/content_signals.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {

// A harmonic series of `fundamental(t)` with amplitude `amplitude / n` at
// harmonic n, every harmonic below half the rate.
std::vector<float> Drone(double rate, int64_t frames, const std::function<double(double)>& fundamental,
                         double amplitude) {
  std::vector<float> out(frames);
  double phase = 0;
  for (int64_t i = 0; i < frames; ++i) {
    const double f0 = fundamental(i / rate);
    for (int n = 1; n * f0 < rate / 2; ++n) out[i] += float(amplitude / n * std::sin(n * phase + 0.7 * n));
    phase += 2 * M_PI * f0 / rate;
  }
  return out;
}

std::function<double(double)> Steady(double hz) {
  return [hz](double) { return hz; };
}

DroneAnalysis Analyse(const std::vector<float>& in, const std::vector<float>& out, DroneAnalysisSettings settings) {
  settings.expectedFrames = int64_t(in.size()) / settings.channels;
  DroneAnalyser analyser(settings);
  analyser.Add(in.data(), out.data(), settings.expectedFrames);
  return analyser.Finish();
}

double Db(double power) { return 10 * std::log10(power); }

TEST(DroneAnalysis, MeasuresEveryHarmonicBeforeAndAfterAndMarksTheTreatedOnes) {
  struct Case {
    double rate;
    size_t harmonics, treated;  // below half and below a sixteenth of the rate
  };
  for (const Case& c : {Case{44100, 93, 11}, Case{8000, 16, 2}}) {
    const int64_t frames = int64_t(c.rate * 3);
    std::vector<float> in = Drone(c.rate, frames, Steady(236.5), 0.1);
    for (int64_t i = 0; i < frames; ++i) in[i] += float(0.3 * std::sin(2 * M_PI * 1000 * i / c.rate));  // not a harmonic
    std::vector<float> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = 0.1f * in[i];
    DroneAnalysisSettings settings;
    settings.sampleRate = c.rate;
    settings.treatedBelowHz = c.rate / 16;
    const DroneAnalysis analysis = Analyse(in, out, settings);

    ASSERT_EQ(analysis.harmonics.size(), c.harmonics) << c.rate;
    size_t treated = 0;
    for (const HarmonicLevel& h : analysis.harmonics) {
      treated += h.treated;
      EXPECT_EQ(h.treated, h.frequencyHz < c.rate / 16) << h.number;
      if (h.frequencyHz > c.rate / 2 - 20) continue;  // its lobe reaches past half the rate
      EXPECT_NEAR(Db(h.inputPower), 20 * std::log10(0.1 / h.number), 0.2) << c.rate << " h" << h.number;
      EXPECT_NEAR(Db(h.outputPower) - Db(h.inputPower), -20, 0.1) << c.rate << " h" << h.number;
      EXPECT_TRUE(h.Prominent()) << c.rate << " h" << h.number;
    }
    EXPECT_EQ(treated, c.treated);
    EXPECT_TRUE(analysis.DroneFound());
    const auto found = analysis.MeasuredFundamental();
    ASSERT_TRUE(found) << c.rate;
    EXPECT_NEAR(found->medianHz, 236.5, 0.02);
    EXPECT_LT(found->highestHz - found->lowestHz, 0.02);
    // The residue holds 0.9 of the drone's amplitude: 0.81 of its power.
    const int bin = int(std::lround(236.5 / analysis.BinHz()));
    EXPECT_NEAR(analysis.residueSpectrum[bin] / analysis.inputSpectrum[bin], 0.81, 0.01);
    EXPECT_NEAR(analysis.outputSpectrum[bin] / analysis.inputSpectrum[bin], 0.01, 0.001);
    ASSERT_FALSE(analysis.timeline.empty());
    EXPECT_NEAR(Db(analysis.timeline[0].outputPower) - Db(analysis.timeline[0].inputPower), -20, 0.1);

    // Without the spectra (one transform buffer), the very same measurement.
    settings.spectra = false;
    const DroneAnalysis lean = Analyse(in, out, settings);
    EXPECT_TRUE(lean.inputSpectrum.empty() && lean.outputSpectrum.empty() && lean.residueSpectrum.empty());
    ASSERT_EQ(lean.harmonics.size(), analysis.harmonics.size());
    for (size_t n = 0; n < lean.harmonics.size(); ++n) {
      EXPECT_EQ(lean.harmonics[n].inputPower, analysis.harmonics[n].inputPower) << n;
      EXPECT_EQ(lean.harmonics[n].outputPower, analysis.harmonics[n].outputPower) << n;
      EXPECT_EQ(lean.harmonics[n].neighbourPower, analysis.harmonics[n].neighbourPower) << n;
    }
    ASSERT_EQ(lean.timeline.size(), analysis.timeline.size());
    for (size_t w = 0; w < lean.timeline.size(); ++w) {
      EXPECT_EQ(lean.timeline[w].outputPower, analysis.timeline[w].outputPower) << w;
      EXPECT_EQ(lean.timeline[w].fundamentalHz, analysis.timeline[w].fundamentalHz) << w;
    }
  }
}

TEST(DroneAnalysis, FindsTheFundamentalOffTheSettingAndItsDrift) {
  const double rate = 16000;
  const int64_t frames = int64_t(rate * 8);
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  settings.treatedBelowHz = rate / 2;

  const auto detuned = Drone(rate, frames, Steady(240.0), 0.1);  // 1.5 % above the setting
  const DroneAnalysis off = Analyse(detuned, detuned, settings);
  ASSERT_TRUE(off.MeasuredFundamental());
  EXPECT_NEAR(off.MeasuredFundamental()->medianHz, 240.0, 0.02);
  EXPECT_EQ(off.harmonics[9].frequencyHz, 2365.0);  // harmonics are named by the setting...
  EXPECT_NEAR(Db(off.harmonics[9].inputPower), 20 * std::log10(0.01), 0.2);  // ...and measured where they are

  // +-0.3 % over 8 s: the range over the file spans most of it.
  const auto drifting = Drone(rate, frames, [](double t) { return 236.5 * (1 + 0.003 * std::sin(2 * M_PI * t / 8)); }, 0.1);
  const auto range = Analyse(drifting, drifting, settings).MeasuredFundamental();
  ASSERT_TRUE(range);
  EXPECT_LT(range->lowestHz, 236.5 - 0.4);
  EXPECT_GT(range->highestHz, 236.5 + 0.4);
  EXPECT_GT(range->lowestHz, 236.5 - 0.75);
  EXPECT_LT(range->highestHz, 236.5 + 0.75);
}

TEST(DroneAnalysis, FindsNoDroneInNoiseOrHumAndTellsSilenceAndEmptyApart) {
  const double rate = 22050;
  const int64_t frames = int64_t(rate * 3);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
  std::vector<float> noise(frames), hum = Drone(rate, frames, Steady(50), 0.3);
  for (int64_t i = 0; i < frames; ++i) noise[i] = uniform(random), hum[i] += noise[i];
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  for (const auto* signal : {&noise, &hum}) {
    const DroneAnalysis analysis = Analyse(*signal, *signal, settings);
    EXPECT_FALSE(analysis.DroneFound());
    EXPECT_FALSE(analysis.MeasuredFundamental());
    EXPECT_FALSE(analysis.Silent());
  }
  settings.fundamentalHz = 50;
  EXPECT_TRUE(Analyse(hum, hum, settings).DroneFound());

  const std::vector<float> zeros(frames);
  const DroneAnalysis silent = Analyse(zeros, zeros, settings);
  EXPECT_TRUE(silent.Silent());
  EXPECT_FALSE(silent.Empty());
  EXPECT_FALSE(silent.DroneFound());
  const DroneAnalysis empty = Analyse({}, {}, settings);
  EXPECT_TRUE(empty.Empty());
  EXPECT_TRUE(empty.Silent());
  EXPECT_TRUE(empty.timeline.empty());
}

// Speech 20 dB above the drone buries it in the mean spectrum; in the level
// its harmonics keep in three frames of four it stands out, at its own
// fundamental within the search span of the setting.
TEST(DroneAnalysis, FindsADroneUnderSpeechInTheLevelItKeeps) {
  const double rate = 11025;
  for (double droneHz : {236.5, 233.0}) {
    const std::vector<float> in =
        Under(SpeechLike(6, 3, rate), test::Drone(droneHz, 6, 1, rate));
    DroneAnalysisSettings settings;
    settings.sampleRate = rate;
    const DroneAnalysis analysis = Analyse(in, in, settings);
    EXPECT_FALSE(analysis.StandsOutInTheMean()) << droneHz;
    EXPECT_TRUE(analysis.DroneFound()) << droneHz;
    EXPECT_NEAR(analysis.steadyFundamentalHz, droneHz, 0.1) << droneHz;
    ASSERT_TRUE(analysis.MeasuredFundamental()) << droneHz;
  }
  const std::vector<float> speech = SpeechLike(6, 3, rate);
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  EXPECT_EQ(Analyse(speech, speech, settings).steadyFundamentalHz, 0.0);
}

// The warning's quick check: windows over the first seconds only, while the
// frame count and the peak still cover the whole stream (a file silent at
// first is not called silent).
TEST(DroneAnalysis, WindowsStopAtTheLimitWhileSilenceCoversTheWholeStream) {
  const double rate = 8000;
  std::vector<float> signal(int64_t(rate * 6));
  const auto drone = Drone(rate, int64_t(rate * 3), Steady(236.5), 0.1);
  std::copy(drone.begin(), drone.end(), signal.begin() + int64_t(rate * 3));  // silent, then the drone
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  settings.analysedFrames = int64_t(rate * 3);
  const DroneAnalysis firstSeconds = Analyse(signal, signal, settings);
  EXPECT_EQ(firstSeconds.frames, int64_t(signal.size()));
  EXPECT_EQ(firstSeconds.analysedFrames, int64_t(rate * 3));
  EXPECT_FALSE(firstSeconds.Silent());
  EXPECT_FALSE(firstSeconds.DroneFound());
  settings.analysedFrames = INT64_MAX;
  EXPECT_TRUE(Analyse(signal, signal, settings).DroneFound());
}

// Past kMeasuredChannels the channels count only for silence.
TEST(DroneAnalysis, MeasuresTheFirstChannelsOnly) {
  const double rate = 8000;
  const int channels = kMeasuredChannels + 2;
  const int64_t frames = int64_t(rate * 3);
  const auto drone = Drone(rate, frames, Steady(236.5), 0.1);
  std::vector<float> all(frames * channels), lastOnly(frames * channels);
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < kMeasuredChannels; ++c) all[i * channels + c] = drone[i];
    all[i * channels + channels - 1] = 0.9f;  // would double the level if it counted
    lastOnly[i * channels + channels - 1] = 0.5f;
  }
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  settings.channels = channels;
  const DroneAnalysis measured = Analyse(all, all, settings);
  EXPECT_EQ(measured.measuredChannels, kMeasuredChannels);
  EXPECT_NEAR(Db(measured.harmonics[0].inputPower), -20, 0.2);
  EXPECT_FALSE(Analyse(lastOnly, lastOnly, settings).Silent());
}

TEST(DroneAnalysis, AveragesChannelsAndHandlesShortStreams) {
  const double rate = 48000;
  const int64_t frames = 3000;  // shorter than the shortest window
  std::vector<float> stereo(frames * 2);
  for (int64_t i = 0; i < frames; ++i) stereo[2 * i] = float(0.5 * std::sin(2 * M_PI * 473 * i / rate));  // right silent
  DroneAnalysisSettings settings;
  settings.sampleRate = rate;
  settings.channels = 2;
  const DroneAnalysis analysis = Analyse(stereo, stereo, settings);
  EXPECT_EQ(analysis.frames, frames);
  EXPECT_NEAR(Db(analysis.harmonics[1].inputPower), 20 * std::log10(0.5) - 3.0, 2.5);  // half the power, zero-padded
}

}  // namespace
}  // namespace quelo::test
