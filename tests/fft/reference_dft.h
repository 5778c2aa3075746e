// Direct double-precision DFT, the reference the transforms are checked
// against, and helpers to compare single-precision results with it.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace quelo::test {

using Spectrum = std::vector<std::complex<double>>;

// X[k] = sum_j x[j] e^(sign*2*pi*i*jk/n) for k < bins, with the twiddles
// precomputed in double (sign -1 forward, +1 inverse; unscaled).
Spectrum DirectDft(const Spectrum& x, int sign, int64_t bins);

// n complex values as 2n interleaved floats, and back.
Spectrum FromInterleaved(const float* data, int64_t n);
std::vector<float> ToInterleaved(const Spectrum& x);

// max_k |a[k] - b[k]| / max_k |b[k]|, over the first count values.
double RelativeError(const Spectrum& a, const Spectrum& b, int64_t count);

// Uniform values in [-1, 1) from a fixed seed.
std::vector<float> RandomFloats(int64_t count, uint32_t seed);

}  // namespace quelo::test
