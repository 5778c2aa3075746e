// Small complex helpers of the tracking method, written out in double.
//
// The library's operator* checks for infinities and NaNs, which cannot
// arise here, and a product with a conjugate needs no conjugate taken
// first. Every helper is one fixed expression, so that a value computed
// through them is the same wherever it is computed. Real-time safe.
#pragma once

#include <cmath>
#include <complex>

namespace quelo::tracking {

using Complex = std::complex<double>;

inline double Norm(const Complex& z) { return z.real() * z.real() + z.imag() * z.imag(); }
// Re and Im of x * conj(y).
inline double RealTimesConj(const Complex& x, const Complex& y) { return x.real() * y.real() + x.imag() * y.imag(); }
inline double ImagTimesConj(const Complex& x, const Complex& y) { return x.imag() * y.real() - x.real() * y.imag(); }
inline Complex TimesConj(const Complex& x, const Complex& y) { return {RealTimesConj(x, y), ImagTimesConj(x, y)}; }
inline Complex Mul(const Complex& x, const Complex& y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}
// exp(i angle).
inline Complex Turn(double angle) { return {std::cos(angle), std::sin(angle)}; }

}  // namespace quelo::tracking
