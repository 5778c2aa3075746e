// Writes the example recording that `./dev run` cleans: five seconds of a
// synthetic tune (plucked notes with harmonics, a soft bass, short noise
// ticks as percussion) with a steady 236.5 Hz drone and all of its harmonics
// added, as a mono 16-bit 44.1 kHz WAV file. Everything is computed here
// from fixed numbers, so every build writes the same file.
//
//   quelo_make_example OUTPUT.wav [SECONDS [CHANNELS]]
//
// Longer files repeat the five-second tune; further channels carry it later
// by 0.1 s each (the benchmark uses a minute of stereo).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dsp/effect_settings.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTuneSeconds = 5.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDroneHz = quelo::kDefaultFundamental;

// One plucked note: eight harmonics, fast attack, exponential decay.
void AddNote(std::vector<double>& out, double start, double length, double hz, double level) {
  const int64_t first = int64_t(start * kRate);
  const int64_t count = int64_t(length * kRate);
  for (int64_t i = 0; i < count && first + i < int64_t(out.size()); ++i) {
    const double t = double(i) / kRate;
    const double envelope = std::min(1.0, t / 0.01) * std::exp(-t * 3.0);
    double sample = 0.0;
    for (int h = 1; h <= 8 && h * hz < kRate / 2; ++h) sample += std::sin(2 * kPi * h * hz * t) / (h * h);
    out[first + i] += level * envelope * sample;
  }
}

// A short tick of decaying noise from a fixed linear congruential sequence.
void AddTick(std::vector<double>& out, double start, uint32_t& seed) {
  const int64_t first = int64_t(start * kRate);
  for (int64_t i = 0; i < kRate / 25 && first + i < int64_t(out.size()); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    out[first + i] += 0.15 * noise * std::exp(-double(i) / (kRate * 0.008));
  }
}

// The drone: every harmonic of 236.5 Hz below Nyquist, falling 6 dB per octave.
void AddDrone(std::vector<double>& out, double level) {
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    double sample = 0.0;
    for (int h = 1; h * kDroneHz < kRate / 2; ++h) sample += std::sin(2 * kPi * h * kDroneHz * t + 0.7 * h) / h;
    out[i] += level * sample;
  }
}

std::vector<double> Tune() {
  std::vector<double> out(size_t(kTuneSeconds * kRate), 0.0);
  // A-minor pentatonic phrase, one note every 0.3125 s (quavers at 96 bpm).
  const double melody[] = {440.0, 523.25, 587.33, 659.26, 783.99, 659.26, 587.33, 523.25,
                           440.0, 392.0,  440.0,  523.25, 440.0,  392.0,  329.63, 440.0};
  for (int n = 0; n < 16; ++n) AddNote(out, n * 0.3125, 0.6, melody[n], 0.35);
  const double bass[] = {110.0, 87.31, 98.0, 110.0};
  for (int n = 0; n < 4; ++n) AddNote(out, n * 1.25, 1.25, bass[n], 0.3);
  uint32_t seed = 12345;
  for (int n = 0; n < 32; ++n) AddTick(out, n * 0.15625, seed);
  return out;
}

// `seconds` of the tune looped, channel c later by 0.1 s x c, drone added.
std::vector<double> Recording(double seconds, int channels) {
  const std::vector<double> tune = Tune();
  std::vector<double> drone(size_t(seconds * kRate), 0.0);
  AddDrone(drone, 0.04);
  std::vector<double> out(drone.size() * channels);
  for (size_t i = 0; i < drone.size(); ++i)
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] = tune[(i + tune.size() - c * kRate / 10) % tune.size()] + drone[i];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 2 ? std::atof(argv[2]) : kTuneSeconds;
  const int channels = argc > 3 ? std::atoi(argv[3]) : 1;
  if (argc < 2 || argc > 4 || seconds <= 0 || channels < 1) {
    std::fprintf(stderr, "usage: quelo_make_example OUTPUT.wav [SECONDS [CHANNELS]]\n");
    return 2;
  }
  std::vector<double> samples = Recording(seconds, channels);
  double peak = 0.0;
  for (double s : samples) peak = std::max(peak, std::fabs(s));
  for (double& s : samples) s *= 0.8 / peak;

  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "quelo_make_example: %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  sf_set_string(file, SF_STR_TITLE, "Pentatonic tune with a 236.5 Hz drone");
  sf_set_string(file, SF_STR_COMMENT, "Synthetic; written by quelo_make_example");
  const sf_count_t frames = sf_count_t(samples.size() / channels);
  const bool written = sf_writef_double(file, samples.data(), frames) == frames;
  sf_close(file);
  if (!written) {
    std::fprintf(stderr, "quelo_make_example: %s: write failed\n", argv[1]);
    return 1;
  }
  return 0;
}
