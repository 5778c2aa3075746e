// Power-of-two real FFT of the same family as ComplexFft.
//
// Contract
// - Sizes: a plan is made for n = 2^L real samples with 4 <= L <= 20
//   (16 ... 1048576, fft_sizes.h) and keeps that size for its life.
// - Forward: data holds n + 2 floats; in: x[0 ... n-1]; out: the spectrum
//   X[0 ... n/2] as n/2 + 1 complex values (floats 1 and n+1 are zero).
//   Unscaled, negative exponent.
// - Inverse: data holds 2n floats; in: the spectrum layout (floats 1 and n+1
//   ignored); out: x[0 ... n-1] scaled so Forward then Inverse is identity,
//   floats n ... 2n-1 zero.
// - Ownership, real-time safety, empty plans and paths: as ComplexFft. The
//   table of n/4 + 1 floats serves both the n/2-point complex core (even
//   indices) and the separation of the even and odd samples' spectra.
#pragma once

#include <cstdint>
#include <memory>

#include "fft/sizes/fft_sizes.h"

namespace quelo {

class RealFft {
 public:
  RealFft() = default;
  explicit RealFft(int32_t n);
  RealFft(RealFft&& other) noexcept;
  RealFft& operator=(RealFft&& other) noexcept;

  // Replaces x[0 ... n-1] of data (n + 2 floats) by the spectrum layout.
  void Forward(float* data) const;
  // The spectrum layout of data (2n floats) back to samples.
  void Inverse(float* data) const;

  bool IsPlanned() const { return cosTable_ != nullptr; }
  int32_t Size() const { return size_; }          // n real samples; 0 in an empty plan
  int64_t Log2Size() const { return log2Size_; }  // L; 0 in an empty plan
  // table[0 ... n/4], null in an empty plan: for the kernels of fft/detail.
  const float* CosTable() const { return cosTable_.get(); }
  // The floats a plan of n samples holds (0 for a size it does not accept).
  static int64_t TableFloats(int64_t n);

 private:
  int64_t log2Size_ = 0;
  int32_t size_ = 0;
  std::unique_ptr<float[]> cosTable_;
};

}  // namespace quelo
