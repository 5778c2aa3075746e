// quelo_frame_profile [RATE [SECONDS]]: streams SECONDS (default 20) of a
// drone, a tone and noise at RATE (default 44100) through one processor, for
// frame_profile.sh to profile. It is built from the processor's own sources
// with its frame steps kept out of line, so a profile can name each step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/test_channel.h"
#include "dsp/spectral_processor.h"

int main(int argc, char** argv) {
  const double rate = argc > 1 ? std::atof(argv[1]) : 44100.0;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  const auto frames = static_cast<int64_t>(rate * seconds);
  std::vector<float> input = quelo::bench::TestChannel(rate, frames, 1000.0);
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  for (float& sample : input) sample += noise(random);

  quelo::SpectralProcessor processor;
  processor.InitForRate(static_cast<float>(rate));
  std::vector<float> output(input.size());
  constexpr int64_t kSlice = 512;
  for (int64_t pos = 0; pos < frames; pos += kSlice) {
    const int64_t count = pos + kSlice <= frames ? kSlice : frames - pos;
    processor.Process(count, input.data() + pos, output.data() + pos, 0.5f);
  }
  double sum = 0;
  for (const float sample : output) sum += sample;
  std::printf("processed %lld samples at %.0f Hz (output sum %.6g)\n", static_cast<long long>(frames), rate, sum);
  return 0;
}
