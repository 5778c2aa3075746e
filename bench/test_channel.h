// The signal the processor benchmarks feed: a steady drone with a tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/effect_settings.h"

namespace quelo::bench {

// The 236.5 Hz drone at 0.1 and a tone at 0.05 (the stereo benchmarks give
// each channel its own tone).
inline std::vector<float> TestChannel(double rate, int64_t frames, double toneHz) {
  std::vector<float> samples(frames);
  for (int64_t t = 0; t < frames; ++t) {
    samples[t] = static_cast<float>(0.1 * std::sin(6.283185307179586 * quelo::kDefaultFundamental * t / rate) +
                                    0.05 * std::sin(6.283185307179586 * toneHz * t / rate));
  }
  return samples;
}

}  // namespace quelo::bench
