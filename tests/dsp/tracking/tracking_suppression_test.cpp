// The tracking method, through the processor: agreement with the
// executable reference (a recorded fixture), and its behaviours on a table
// of synthetic signal cases at low rates.
#include "dsp/tracking/tracking_suppression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/spectral_processor.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using test::LevelAt;
using test::ToDecibels;

constexpr double kTwoPi = 6.283185307179586;

// Harmonics n * f0 below half the rate (odd ones only if asked), amplitude
// scale / n, fixed pseudo-random phases, sounding in [onset, stop).
std::vector<float> Harmonics(double rate, size_t length, double f0, float scale, bool oddOnly = false,
                             size_t onset = 0, size_t stop = SIZE_MAX) {
  std::vector<float> out(length, 0.0f);
  std::mt19937 rng(16);
  std::uniform_real_distribution<double> phase(0.0, kTwoPi);
  for (int n = 1; n * f0 < rate / 2; ++n) {
    const double p = phase(rng);
    if (oddOnly && n % 2 == 0) continue;
    // A rotation per sample instead of a sine: the high rates have hundreds
    // of harmonics.
    const double w = kTwoPi * n * f0 / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    double c = std::cos(w * static_cast<double>(onset) + p), s = std::sin(w * static_cast<double>(onset) + p);
    for (size_t t = onset; t < std::min(length, stop); ++t) {
      out[t] += static_cast<float>(scale / n * s);
      const double next = c * cw - s * sw;
      s = s * cw + c * sw;
      c = next;
    }
  }
  return out;
}

// Tones away from the drone's harmonics and quiet white noise: material the
// method must leave alone.
std::vector<float> Music(double rate, size_t length) {
  std::vector<float> out(length, 0.0f);
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.003f);
  const double tones[] = {330.0, 523.25, 659.3, 1250.0};
  for (size_t t = 0; t < length; ++t) {
    double v = 0.0;
    for (const double f : tones) v += 0.05 * std::sin(kTwoPi * f * static_cast<double>(t) / rate);
    out[t] = static_cast<float>(v) + noise(rng);
  }
  return out;
}

// Speech-like material: syllables of 120-300 ms and gaps of 50-300 ms, a
// glottal series on a gliding pitch (100-220 Hz, 1/h) through a vowel's
// three formants, a noise burst before some, RMS 0.1. At 44.1 kHz the
// magnitudes' comb does not show a drone 20 dB below it.
std::vector<float> SpeechLike(double rate, size_t length) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double vowels[4][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}};
  std::vector<float> x(length, 0.0f);
  for (auto pos = static_cast<size_t>(0.05 * rate); pos < length;) {
    const auto len = static_cast<size_t>(rate * (0.12 + 0.18 * u(rng)));
    const double f0 = 100 + 120 * u(rng), glide = 0.4 * u(rng) - 0.2;
    const double* formants = vowels[static_cast<int>(u(rng) * 4) % 4];
    if (u(rng) < 0.3) {  // a fricative burst before it
      const auto burst = static_cast<size_t>(0.06 * rate);
      for (size_t i = 0; i < burst && pos + i < length; ++i) {
        const double v = 2.0 * u(rng) - 1.0;
        x[pos - std::min(pos, burst) + i] += static_cast<float>(v * std::sin(kTwoPi / 2 * static_cast<double>(i) / static_cast<double>(burst)));
      }
    }
    double phase = 0.0;
    for (size_t i = 0; i < len && pos + i < length; ++i) {
      const double pitch = f0 * (1 + glide * static_cast<double>(i) / static_cast<double>(len));
      phase += kTwoPi * pitch / rate;
      double v = 0.0;
      for (int h = 1; h * pitch < 0.45 * rate; ++h) {
        double gain = 0.01;
        for (const double f : {formants[0], formants[1], formants[2]}) {
          const double z = (h * pitch - f) / (60 + 0.05 * f);
          gain += std::exp(-0.5 * z * z);
        }
        v += gain / h * std::sin(h * phase);
      }
      v *= std::sqrt(std::fabs(std::sin(kTwoPi / 2 * static_cast<double>(i) / static_cast<double>(len))));
      x[pos + i] += static_cast<float>(v);
    }
    pos += len + static_cast<size_t>(rate * (0.05 + 0.25 * u(rng)));
  }
  double energy = 0.0;
  for (const float v : x) energy += static_cast<double>(v) * v;
  const double scale = 0.1 / std::sqrt(energy / static_cast<double>(length));
  for (float& v : x) v = static_cast<float>(v * scale);
  return x;
}

struct Settings {
  SuppressionMethod method = SuppressionMethod::kTracking;
  float fundamental = kDefaultFundamental;
  float intensity = 0.5f;
  bool weightedAdmission = true;  // off: the design reference's admission and models
  SearchRule search = kLineSearchRule;
};

// The processor's output aligned with its input (the frame's delay removed).
std::vector<float> Clean(float rate, const std::vector<float>& input, const Settings& s = {}) {
  SpectralProcessor p;
  p.SetMethod(s.method);
  p.SetFundamental(s.fundamental);
  p.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, rate);
  p.Tracking().SetWeightedAdmission(s.weightedAdmission);
  p.Tracking().SetSearchRule(s.search);
  std::vector<float> padded = input;
  padded.resize(input.size() + static_cast<size_t>(p.FrameSize()), 0.0f);
  std::vector<float> out(padded.size());
  p.Process(static_cast<int64_t>(padded.size()), padded.data(), out.data(), s.intensity);
  return {out.begin() + p.FrameSize(), out.end()};
}

std::vector<float> Minus(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
  return out;
}

// Energy at the harmonics n * f0 (every n, or those `pick` accepts) of
// `left`, in dB re the same harmonics of `reference`, over [start, start +
// length).
double HarmonicsLeft(const std::vector<float>& left, const std::vector<float>& reference, double rate, double f0,
                     size_t start, size_t length, const std::function<bool(int)>& pick = nullptr) {
  double l = 0.0, r = 0.0;
  for (int n = 1; n * f0 < rate / 2; ++n) {
    if (pick && !pick(n)) continue;
    const double a = LevelAt(left, start, length, n * f0, rate);
    const double b = LevelAt(reference, start, length, n * f0, rate);
    l += a * a;
    r += b * b;
  }
  return 10.0 * std::log10(l / r);
}

// --- agreement with the reference --------------------------------------

struct Fixture {
  uint32_t rate = 0;
  float intensity = 0.0f, fundamental = 0.0f;
  std::vector<float> input, output;
};

Fixture ReadFixture() {
  std::ifstream in(QUELO_TRACKING_FIXTURE, std::ios::binary);
  const std::string blob{std::istreambuf_iterator<char>(in), {}};
  Fixture f;
  if (blob.size() < 24 || blob.compare(0, 4, "QTRF") != 0) return f;
  uint32_t samples = 0;
  float scale = 0.0f;
  std::memcpy(&f.rate, blob.data() + 4, 4);
  std::memcpy(&samples, blob.data() + 8, 4);
  std::memcpy(&f.intensity, blob.data() + 12, 4);
  std::memcpy(&f.fundamental, blob.data() + 16, 4);
  std::memcpy(&scale, blob.data() + 20, 4);
  if (blob.size() != 24 + 4 * size_t{samples}) return f;
  for (uint32_t i = 0; i < samples; ++i) {
    int16_t x, r;
    std::memcpy(&x, blob.data() + 24 + 2 * i, 2);
    std::memcpy(&r, blob.data() + 24 + 2 * (samples + i), 2);
    const double input = x / 32767.0;
    f.input.push_back(static_cast<float>(input));
    f.output.push_back(static_cast<float>(input + r / 32767.0 * scale));
  }
  return f;
}

// The reference's output on 3 s of speech-like material with a drone 1.5 %
// off the setting, 20 dB below it (the reference jumps to it, freezes 23
// of 99 frames and admits 21 harmonics): the relative RMS difference, over
// the whole signal and per hop, stays within 1e-4. The admission on the
// weighted coherent average, which the reference lacks, is off for this
// comparison, and the
// reference's search rule (magnitudes only) is the one compared: with the
// method's own the output leaves the reference's from about 1.1 s on.
TEST(TrackingSuppression, AgreesWithTheReference) {
  const Fixture f = ReadFixture();
  ASSERT_FALSE(f.input.empty()) << "unreadable fixture " << QUELO_TRACKING_FIXTURE;
  const std::vector<float> out = Clean(static_cast<float>(f.rate), f.input,
                                       {SuppressionMethod::kTracking, f.fundamental, f.intensity, false,
                                        kReferenceSearchRule});
  const std::vector<float> diff = Minus(out, f.output);
  const size_t n = out.size();
  EXPECT_LT(test::Rms(diff, 0, n) / test::Rms(f.output, 0, n), 1e-4);
  const size_t hop = 341;
  for (size_t start = 0; start + hop <= n; start += hop) {
    const double reference = test::Rms(f.output, start, hop);
    if (reference > 1e-3) {
      ASSERT_LT(test::Rms(diff, start, hop) / reference, 1e-4) << "hop " << start / hop;
    }
  }
}

// --- behaviours ----------------------------------------------------------

constexpr float kRate = 11025.0f;  // the 44.1 kHz frame in time, a quarter of the samples

struct SignalCase {
  const char* name;
  std::function<double()> measure;  // dB
  double limit;                     // measure must stay below
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.name; }

const size_t kSecond = static_cast<size_t>(kRate);

double SteadyDroneLeft(double f0, float fundamental) {
  const std::vector<float> drone = Harmonics(kRate, 2 * kSecond, f0, 0.05f);
  const std::vector<float> out = Clean(kRate, drone, {SuppressionMethod::kTracking, fundamental});
  return HarmonicsLeft(out, drone, kRate, f0, kSecond, kSecond);
}

// Under tones and noise: the drone left is the output less the clean mix.
double DroneLeftUnderMusic() {
  const std::vector<float> music = Music(kRate, 3 * kSecond);
  const std::vector<float> drone = Harmonics(kRate, 3 * kSecond, 236.5, 0.01f);
  const std::vector<float> out = Clean(kRate, test::Mix(music, drone));
  return HarmonicsLeft(Minus(out, music), drone, kRate, 236.5, kSecond, 2 * kSecond);
}

double DroneFreeChange() {
  const std::vector<float> music = Music(kRate, 2 * kSecond);
  const std::vector<float> out = Clean(kRate, music);
  return ToDecibels(test::Rms(Minus(out, music), 0, music.size()) / test::Rms(music, 0, music.size()));
}

// An odd-harmonics drone over noise: the bins of the absent even harmonics
// keep the noise that is there. Notching them all changes them by about
// 0 dB. The reference admits one of the eleven by chance here (-11.5 dB);
// the weighted average's second look keeps it out (about -60 dB).
double EvenHarmonicsChange() {
  std::vector<float> noise(2 * kSecond);
  std::mt19937 rng(9);
  std::normal_distribution<float> gauss(0.0f, 0.003f);
  for (float& v : noise) v = gauss(rng);
  const std::vector<float> input = test::Mix(noise, Harmonics(kRate, noise.size(), 236.5, 0.05f, true));
  const std::vector<float> out = Clean(kRate, input);
  return HarmonicsLeft(Minus(out, input), noise, kRate, 236.5, kSecond, kSecond, [](int n) { return n % 2 == 0; });
}

// A drone that stops: two frames (two hops) after the stop nothing of it
// is left that could be heard.
double AfterStop() {
  const size_t stop = kSecond + kSecond / 2;
  const std::vector<float> drone = Harmonics(kRate, 2 * kSecond, 236.5, 0.05f, false, 0, stop);
  const std::vector<float> out = Clean(kRate, drone);
  const size_t hop = 341;
  return ToDecibels(test::Rms(out, stop + 2 * hop, kSecond / 4) / test::Rms(drone, kSecond, kSecond / 2));
}

// A 5 ms noise burst on the drone, per 0.25 s after a second of drone.
struct ClickRun {
  std::vector<float> drone, click, out;
  size_t at = kSecond + kSecond / 3;
};
ClickRun RunClick() {
  ClickRun r;
  r.drone = Harmonics(kRate, 2 * kSecond, 236.5, 0.05f);
  r.click.assign(r.drone.size(), 0.0f);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> burst(-0.5f, 0.5f);
  for (size_t t = r.at; t < r.at + kSecond / 200; ++t) r.click[t] = burst(rng);
  r.out = Clean(kRate, test::Mix(r.drone, r.click));
  return r;
}

// Within 100 ms of the click the drone stays removed: the model's
// subtraction is carried through it.
double DroneNearClick() {
  const ClickRun r = RunClick();
  const std::vector<float> left = Minus(r.out, r.click);
  return HarmonicsLeft(left, r.drone, kRate, 236.5, r.at - kSecond / 20, kSecond / 10);
}

// From 50 ms after the click on, no ringing: what is left of the output
// less the drone-free click, re the click's level.
double RingingAfterClick() {
  const ClickRun r = RunClick();
  const size_t from = r.at + kSecond / 20;
  const std::vector<float> left = Minus(r.out, r.click);
  return ToDecibels(test::Rms(left, from, kSecond / 4) / test::Rms(r.click, r.at, kSecond / 200));
}

// A drone 2 % off the setting, 20 dB below speech-like material at
// 44.1 kHz (where the speech covers every harmonic the search reads): its
// harmonics below 5 kHz left over 0.75 ... 1.5 s.
constexpr float kSpeechRate = 44100.0f;
const size_t kSpeechSecond = static_cast<size_t>(kSpeechRate);
double UnderSpeechLeft(double f0, const SearchRule& rule) {
  const std::vector<float> speech = SpeechLike(kSpeechRate, 3 * kSpeechSecond / 2);
  const std::vector<float> drone = Harmonics(kSpeechRate, speech.size(), f0, 0.01f);
  const std::vector<float> out = Clean(kSpeechRate, test::Mix(speech, drone), {.search = rule});
  return HarmonicsLeft(Minus(out, speech), drone, kSpeechRate, f0, 3 * kSpeechSecond / 4, 3 * kSpeechSecond / 4,
                       [f0](int n) { return n * f0 < 5000.0; });
}

double DroneFreeSpeechChange() {
  const std::vector<float> speech = SpeechLike(kSpeechRate, 3 * kSpeechSecond / 2);
  const std::vector<float> out = Clean(kSpeechRate, speech);
  return ToDecibels(test::Rms(Minus(out, speech), 0, speech.size()) / test::Rms(speech, 0, speech.size()));
}

// Sustained notes of eight harmonics (1/n), no drone: the output less the
// input. D4 and D5 together put lines at every 5th harmonic of 234.9 Hz;
// A#3 (233.1 Hz) is a series in the range that ends at its 8th harmonic.
double SustainedNotesChange(std::initializer_list<double> notes) {
  const size_t length = 4 * kSpeechSecond;
  std::vector<float> x(length, 0.0f);
  for (const double f : notes) {
    for (int h = 1; h <= 8; ++h) {
      const std::vector<float> partial = test::Tone(kSpeechRate, length, h * f, static_cast<float>(0.05 / h));
      for (size_t t = 0; t < length; ++t) x[t] += partial[t];
    }
  }
  const std::vector<float> out = Clean(kSpeechRate, x);
  return ToDecibels(test::Rms(Minus(out, x), 0, length) / test::Rms(x, 0, length));
}

// Mains hum, 50 Hz with every harmonic (lobes 4.6 bins apart at this rate).
double HumLeft() {
  const std::vector<float> hum = Harmonics(kRate, 3 * kSecond, 50.0, 0.05f);
  const std::vector<float> out = Clean(kRate, hum, {SuppressionMethod::kTracking, 50.0f});
  return HarmonicsLeft(out, hum, kRate, 50.0, 2 * kSecond, kSecond);
}

// A harmonic whose lobe louder material shares: a tone 20 dB above the
// drone's second harmonic and 5 Hz from it, sounding 0.4 s in every second
// (speech leaves such gaps). The crowded-lobe estimate learns the harmonic
// in the gaps. What is left of it over the last 1.5 s, re the harmonic
// (about -30 dB; without that estimate about 0 dB).
double CrowdedHarmonicLeft() {
  const size_t length = 6 * kSecond;
  const std::vector<float> drone = Harmonics(kRate, length, 236.5, 0.05f);
  std::vector<float> tone(length, 0.0f);
  const size_t period = kSecond, on = 4 * kSecond / 10;
  for (size_t t = 0; t < length; ++t) {
    const double ramp = std::min(1.0, std::min(t % period, on - std::min(on, t % period)) / (0.02 * kRate));
    if (t % period < on) tone[t] = static_cast<float>(0.25 * ramp * std::sin(kTwoPi * 478.0 * t / kRate));
  }
  const std::vector<float> out = Clean(kRate, test::Mix(tone, drone));
  return HarmonicsLeft(Minus(out, tone), drone, kRate, 236.5, 9 * kSecond / 2, 3 * kSecond / 2,
                       [](int n) { return n == 2; });
}

// A drone that starts after `lead` of digital silence: what is left of it
// from 1.5 s after its onset. A silent lobe once outweighed every later
// frame of the slow average, so that such a drone was never admitted.
double DroneAfterSilenceLeft(size_t lead) {
  const std::vector<float> drone = Harmonics(kRate, lead + 3 * kSecond, 236.5, 0.02f, false, lead);
  const std::vector<float> out = Clean(kRate, drone);
  return HarmonicsLeft(out, drone, kRate, 236.5, lead + 3 * kSecond / 2, kSecond);
}

// A drone of its first `count` harmonics alone: too few for the series to
// show at once, they show by passing for seconds without a break.
double FewHarmonicsLeft(int count) {
  const size_t length = 5 * kSecond;
  std::vector<float> drone(length, 0.0f);
  for (int n = 1; n <= count; ++n) {
    const std::vector<float> partial = test::Tone(kRate, length, n * 236.5, static_cast<float>(0.05 / n));
    for (size_t t = 0; t < length; ++t) drone[t] += partial[t];
  }
  const std::vector<float> out = Clean(kRate, drone);
  return HarmonicsLeft(out, drone, kRate, 236.5, 4 * kSecond, kSecond, [count](int n) { return n <= count; });
}

// The drone 20 times louder for a second (near full scale): half a second
// after, the output holds no more of it than a drone held throughout, and
// never more than the input (a loop moved by the loud frames once took the
// output's drone 17 dB above the input's).
double AfterLoudEventLeft() {
  const size_t length = 5 * kSecond;
  std::vector<float> drone = Harmonics(kRate, length, 236.5, 0.02f);
  for (size_t t = 2 * kSecond; t < 3 * kSecond; ++t) drone[t] *= 20.0f;
  const std::vector<float> out = Clean(kRate, drone);
  std::vector<float> quiet = drone;
  for (size_t t = 2 * kSecond; t < 3 * kSecond; ++t) quiet[t] /= 20.0f;
  return HarmonicsLeft(out, quiet, kRate, 236.5, 3 * kSecond + kSecond / 2, kSecond);
}

// A drone whose fundamental steps by `step` (relative) at 1.5 s under
// speech-like material: what is left of it from 2.5 s after the step. The loop
// that held the old fundamental is released once its series stops
// passing, and the search takes the new one.
double AfterStepUnderSpeechLeft(double step) {
  const size_t length = 5 * kSpeechSecond, at = 3 * kSpeechSecond / 2;
  const std::vector<float> speech = SpeechLike(kSpeechRate, length);
  std::vector<float> drone = Harmonics(kSpeechRate, length, 236.5, 0.01f, false, 0, at);
  const std::vector<float> after = Harmonics(kSpeechRate, length, 236.5 * (1.0 + step), 0.01f, false, at);
  for (size_t t = 0; t < length; ++t) drone[t] += after[t];
  const std::vector<float> out = Clean(kSpeechRate, test::Mix(speech, drone));
  return HarmonicsLeft(Minus(out, speech), after, kSpeechRate, 236.5 * (1.0 + step), at + 5 * kSpeechSecond / 2,
                       kSpeechSecond, [step](int n) { return n * 236.5 * (1.0 + step) < 5000.0; });
}

// Mains hum of its first `count` harmonics (1/n) under tones: too few
// against the hundred below 5 kHz to lift the comb at the loop, they are
// admitted once the fundamental has passed for seconds.
double FewHarmonicHumLeft(int count) {
  const size_t length = 6 * kSecond;
  std::vector<float> hum(length, 0.0f);
  for (int n = 1; n <= count; ++n) {
    const std::vector<float> partial = test::Tone(kRate, length, n * 50.0, static_cast<float>(0.05 / n));
    for (size_t t = 0; t < length; ++t) hum[t] += partial[t];
  }
  const std::vector<float> music = Music(kRate, length);
  const std::vector<float> out = Clean(kRate, test::Mix(music, hum), {SuppressionMethod::kTracking, 50.0f});
  return HarmonicsLeft(Minus(out, music), hum, kRate, 50.0, 4 * kSecond, 2 * kSecond,
                       [count](int n) { return n <= count; });
}

class TrackingBehaviour : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TrackingBehaviour, StaysWithinItsLimit) {
  const SignalCase& c = GetParam();
  const double figure = c.measure();
  EXPECT_LT(figure, c.limit) << c.name << ": " << figure << " dB";
}

INSTANTIATE_TEST_SUITE_P(Signals, TrackingBehaviour, ::testing::Values(
    SignalCase{"steady_drone", [] { return SteadyDroneLeft(236.5, 236.5f); }, -60.0},
    SignalCase{"detuned_2_percent_up", [] { return SteadyDroneLeft(241.23, 236.5f); }, -40.0},
    SignalCase{"detuned_2_percent_down", [] { return SteadyDroneLeft(231.77, 236.5f); }, -40.0},
    SignalCase{"other_fundamental", [] { return SteadyDroneLeft(120.0, 120.0f); }, -50.0},
    SignalCase{"under_tones_and_noise", DroneLeftUnderMusic, -30.0},
    SignalCase{"drone_free_unchanged", DroneFreeChange, -50.0},
    SignalCase{"odd_drone_leaves_even_bins", EvenHarmonicsChange, -40.0},
    SignalCase{"stop_leaves_nothing", AfterStop, -50.0},
    SignalCase{"drone_kept_out_near_click", DroneNearClick, -30.0},
    SignalCase{"no_ringing_after_click", RingingAfterClick, -60.0},
    SignalCase{"mains_hum_50_hz", HumLeft, -40.0},
    SignalCase{"crowded_harmonic", CrowdedHarmonicLeft, -20.0},
    // The reference's search rule finds neither within the 1.5 s (0.0 dB).
    SignalCase{"detuned_up_under_speech", [] { return UnderSpeechLeft(241.23, kLineSearchRule); }, -8.0},
    SignalCase{"detuned_down_under_speech", [] { return UnderSpeechLeft(231.77, kLineSearchRule); }, -8.0},
    SignalCase{"drone_free_speech_unchanged", DroneFreeSpeechChange, -50.0},
    SignalCase{"notes_at_fifths_unchanged", [] { return SustainedNotesChange({293.66, 587.33}); }, -50.0},
    SignalCase{"short_series_in_range_unchanged", [] { return SustainedNotesChange({233.08}); }, -50.0},
    SignalCase{"drone_after_silence", [] { return DroneAfterSilenceLeft(kSecond / 2); }, -40.0},
    SignalCase{"one_harmonic", [] { return FewHarmonicsLeft(1); }, -40.0},
    SignalCase{"three_harmonics", [] { return FewHarmonicsLeft(3); }, -40.0},
    SignalCase{"hum_of_three_harmonics_under_tones", [] { return FewHarmonicHumLeft(3); }, -30.0},
    SignalCase{"after_a_loud_event", AfterLoudEventLeft, -40.0},
    SignalCase{"step_up_under_speech", [] { return AfterStepUnderSpeechLeft(0.01); }, -10.0},
    SignalCase{"step_down_under_speech", [] { return AfterStepUnderSpeechLeft(-0.02); }, -10.0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Every rate the processor serves gets the whole method: a steady drone
// is removed from 0.75 s on.
class TrackingAtRate : public ::testing::TestWithParam<float> {};

TEST_P(TrackingAtRate, RemovesASteadyDrone) {
  const float rate = GetParam();
  const size_t second = static_cast<size_t>(rate);
  const std::vector<float> drone = Harmonics(rate, second + second / 4, 236.5, 0.05f);
  const std::vector<float> out = Clean(rate, drone);
  // The low harmonics, where the energy is (measuring all is slow at 192 kHz).
  const double left = HarmonicsLeft(out, drone, rate, 236.5, 3 * second / 4, second / 2, [](int n) { return n <= 16; });
  EXPECT_LT(left, -50.0) << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, TrackingAtRate, ::testing::Values(8000.0f, 16000.0f, 22050.0f, 48000.0f,
                                                                   96000.0f, 192000.0f),
                         [](const auto& testCase) { return std::to_string(static_cast<int>(testCase.param)); });

// --- offline start ---------------------------------------------------------

// The drone left in the first 1/8 s of a stream of tones, noise and drone,
// fed once from its start, or after the processor learned from its first
// two seconds and restarted with what it learned.
double FirstEighthLeft(SuppressionMethod method, bool learnFirst) {
  const std::vector<float> music = Music(kRate, 3 * kSecond);
  const std::vector<float> drone = test::Drone(kRate, music.size(), 0.05f);
  std::vector<float> input = test::Mix(music, drone);
  SpectralProcessor p;
  p.SetMethod(method);
  p.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, kRate);
  const auto n = static_cast<size_t>(p.FrameSize());
  std::vector<float> out(input.size() + n);
  if (learnFirst) {
    p.Process(static_cast<int64_t>(2 * kSecond), input.data(), out.data(), 0.5f);
    EXPECT_EQ(test::AllocationsDuring([&] { p.RestartWithWhatWasLearned(); }), 0);
  }
  input.resize(input.size() + n, 0.0f);
  p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), 0.5f);
  const std::vector<float> aligned(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
  // The median method acts only below a sixteenth of the rate.
  const auto reach = [method](int h) { return method == SuppressionMethod::kTracking || h * 236.5 < kRate / 16; };
  return HarmonicsLeft(Minus(aligned, music), drone, kRate, 236.5, 0, kSecond / 8, reach);
}

TEST(OfflineStart, CleansTheStreamFromItsFirstFrame) {
  // Tracking: nothing is admitted yet in a fresh stream's first 1/8 s.
  EXPECT_GT(FirstEighthLeft(SuppressionMethod::kTracking, false), -3.0);
  EXPECT_LT(FirstEighthLeft(SuppressionMethod::kTracking, true), -40.0);
  // Median: its running averages start from zero, so the drone counts as
  // transient at first; learned, they hold it from the start.
  const double medianFresh = FirstEighthLeft(SuppressionMethod::kMedian, false);
  const double medianLearned = FirstEighthLeft(SuppressionMethod::kMedian, true);
  EXPECT_LT(medianLearned, medianFresh - 6.0) << medianFresh << " dB fresh";
}

// --- settings and real-time safety ---------------------------------------

TEST(TrackingSuppression, SwitchingAndFramesAllocateNothingAndResetStartsAfresh) {
  const std::vector<float> input = test::Mix(Music(kRate, 2 * kSecond), test::Drone(kRate, 2 * kSecond, 0.05f));
  SpectralProcessor p;
  p.SetMethod(SuppressionMethod::kTracking);
  p.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, kRate);
  std::vector<float> out(input.size());
  const int64_t allocations = test::AllocationsDuring([&] {
    for (size_t pos = 0; pos < input.size(); pos += 256) {
      const int64_t n = static_cast<int64_t>(std::min<size_t>(256, input.size() - pos));
      if (pos == 8192) p.SetFundamental(1000.0f);
      if (pos == 16384) p.SetFundamental(40.0f);
      if (pos == 16640) p.SetMethod(SuppressionMethod::kMedian);
      if (pos == 16896) p.SetMethod(SuppressionMethod::kTracking);
      p.Process(n, input.data() + pos, out.data() + pos, 0.5f);
    }
    p.Reset();
  });
  EXPECT_EQ(allocations, 0);
  p.SetFundamental(kDefaultFundamental);
  p.Reset();
  p.Process(static_cast<int64_t>(input.size()), input.data(), out.data(), 0.5f);
  SpectralProcessor fresh;
  fresh.SetMethod(SuppressionMethod::kTracking);
  fresh.Init(kBaseFrameSize, kOverlapFactor, kZeroPadFactor, kRate);
  std::vector<float> expected(input.size());
  fresh.Process(static_cast<int64_t>(input.size()), input.data(), expected.data(), 0.5f);
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace quelo::test
