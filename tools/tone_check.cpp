// Streams generated signals through one processor at 44100 Hz and prints
// the measured delay (from white noise, by cross-correlation) and the gain
// of a 1000 Hz tone, which lies far from every drone band.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "dsp/spectral_processor.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr float kIntensity = quelo::Setting(quelo::SettingId::kIntensity).defaultValue;

// Each call starts a new processor, so nothing carries over from an earlier signal. The output is
// as long as the input, so a delayed signal loses its tail.
std::vector<float> Run(const std::vector<float>& input) {
  quelo::SpectralProcessor p;
  p.InitForRate(kRate);
  std::vector<float> output(input.size());
  p.Process(static_cast<int64_t>(input.size()), input.data(), output.data(), kIntensity);
  return output;
}

// Slides the noise against the output and returns the lag where they match best; a delay above
// `maxLag` cannot be found.
int64_t MeasureDelay(int64_t maxLag) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
  std::vector<float> noise(static_cast<size_t>(kRate) * 2);
  for (float& s : noise) s = uniform(rng);
  const std::vector<float> out = Run(noise);
  int64_t bestLag = 0;
  double best = -1.0;
  for (int64_t lag = 0; lag <= maxLag; ++lag) {
    double sum = 0.0;
    // Starting at `lag` keeps `t - lag` from going below zero. Using every third sample cuts the
    // work: 29400 products at lag 0 instead of 88200.
    for (size_t t = static_cast<size_t>(lag); t < out.size(); t += 3) sum += double(out[t]) * noise[t - lag];
    // The strict comparison keeps the smallest lag on a tie, so silent output reports 0.
    if (sum > best) { best = sum; bestLag = lag; }
  }
  return bestLag;
}

double MeasureToneGain(int64_t delay) {
  std::vector<float> tone(static_cast<size_t>(kRate) * 3);
  for (size_t t = 0; t < tone.size(); ++t) tone[t] = 0.5f * std::sin(2.0 * M_PI * 1000.0 * t / kRate);
  const std::vector<float> out = Run(tone);
  double in2 = 0.0, out2 = 0.0;
  // Only the second half is measured, which leaves out the start-up. It begins at sample 66150, so
  // `delay` may not exceed that or the input index would wrap.
  for (size_t t = tone.size() / 2; t < tone.size(); ++t) {
    out2 += double(out[t]) * out[t];
    in2 += double(tone[t - delay]) * tone[t - delay];
  }
  // The sums are energies, so the root gives an amplitude gain: a ratio of 0.25 becomes 0.5.
  return std::sqrt(out2 / in2);
}

}  // namespace

int main() {
  const quelo::FrameGeometry g = quelo::ComputeFrameGeometry(4096, 3, kRate);
  const int64_t delay = MeasureDelay(3 * g.frameSize);
  const double gain = MeasureToneGain(delay);
  std::printf("frame size: %lld samples at %.0f Hz\n", static_cast<long long>(g.frameSize), kRate);
  std::printf("delay: %lld samples\n", static_cast<long long>(delay));
  std::printf("gain of a 1000 Hz tone: %.4f (%+.2f dB)\n", gain, 20.0 * std::log10(gain));
  return 0;
}
