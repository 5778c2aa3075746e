// Pseudo-random numbers whose sequence this code alone fixes, the same with
// every standard library and on every machine: std::mt19937's output is
// fixed by the C++ standard, its distributions are not, so none is used.
// For golden tests whose recorded hashes must survive a library change.
#pragma once

#include <cstdint>
#include <random>

namespace quelo::test {

class PortableRandom {
 public:
  explicit PortableRandom(uint32_t seed) : engine_(seed) {}

  // Uniform in [0, 1), 53 random bits; exact in double arithmetic.
  double Uniform() {
    const uint64_t high = engine_() >> 5;  // 27 bits
    const uint64_t low = engine_() >> 6;   // 26 bits
    return static_cast<double>((high << 26) | low) * (1.0 / 9007199254740992.0);
  }

  // Near-normal, mean 0 and deviation 1: the sum of twelve uniforms less 6
  // (tails end at +-6), exact in double arithmetic and free of libm.
  double Gaussian() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) sum += Uniform();
    return sum - 6.0;
  }

 private:
  std::mt19937 engine_;
};

}  // namespace quelo::test
