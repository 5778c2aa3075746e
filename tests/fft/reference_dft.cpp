/*
 * Computes a DFT by summing its definition in double precision, at a cost of n steps per requested
 * bin, and converts and compares data for the tests.
 */
#include "tests/fft/reference_dft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace quelo::test {

Spectrum DirectDft(const Spectrum& x, int sign, int64_t bins) {
  const int64_t n = static_cast<int64_t>(x.size());
  // The twiddle for j and k depends only on j*k mod n, so n entries cover every product.
  Spectrum twiddle(n);
  for (int64_t m = 0; m < n; ++m) {
    const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(n);
    twiddle[m] = {std::cos(angle), std::sin(angle)};
  }
  Spectrum result(bins);
  for (int64_t k = 0; k < bins; ++k) {
    double re = 0.0;
    double im = 0.0;
    int64_t m = 0;  // j*k mod n, stepped rather than multiplied
    for (int64_t j = 0; j < n; ++j) {
      const std::complex<double> w = twiddle[m];
      re += x[j].real() * w.real() - x[j].imag() * w.imag();
      im += x[j].real() * w.imag() + x[j].imag() * w.real();
      m += k;
      // One subtraction is enough while k < n, so bins must not exceed n. With n = 8 and k = 3, m
      // runs 0, 3, 6, 1, 4.
      if (m >= n) m -= n;
    }
    result[k] = {re, im};
  }
  return result;
}

Spectrum FromInterleaved(const float* data, int64_t n) {
  Spectrum x(n);
  for (int64_t k = 0; k < n; ++k) x[k] = {data[2 * k], data[2 * k + 1]};
  return x;
}

std::vector<float> ToInterleaved(const Spectrum& x) {
  std::vector<float> data(2 * x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    data[2 * k] = static_cast<float>(x[k].real());
    data[2 * k + 1] = static_cast<float>(x[k].imag());
  }
  return data;
}

double RelativeError(const Spectrum& a, const Spectrum& b, int64_t count) {
  double largest = 0.0;
  double worst = 0.0;
  for (int64_t k = 0; k < count; ++k) {
    largest = std::max(largest, std::abs(b[k]));
    worst = std::max(worst, std::abs(a[k] - b[k]));
  }
  // b is the reference and needs a nonzero value among the first count, or this divides by zero.
  return worst / largest;
}

std::vector<float> RandomFloats(int64_t count, uint32_t seed) {
  // A local engine makes the values depend on the seed alone, not on earlier calls.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = uniform(engine);
  return values;
}

}  // namespace quelo::test
