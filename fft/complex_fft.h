// Power-of-two complex FFT with a quarter-wave cosine table.
//
// Contract
// - Sizes: a plan is made for n = 2^L complex points with 3 <= L <= 19
//   (8 ... 524288, fft_sizes.h) and keeps that size for its life: a
//   transform of another size takes another plan.
// - Layout: n complex values as 2n floats, real part first, natural order
//   in and out; the transforms work in place.
// - Scaling: Forward is unscaled with the negative exponent; Inverse carries
//   1/n with the positive exponent.
// - Ownership: the plan owns its cosine table, n/4 + 1 floats holding
//   cos(2*pi*k/n) for k = 0 ... n/4. A plan is movable, not copyable; a
//   moved-from plan is empty.
// - Real-time safety: only construction allocates (std::bad_alloc
//   propagates). Forward and Inverse allocate nothing, lock nothing, call
//   no trigonometric function and never change the plan, so threads may
//   share one.
// - Empty plans (default-constructed, moved from, or made for a size
//   outside the range): IsPlanned is false, and Forward and Inverse leave
//   the data unchanged and touch no memory.
// - Paths: the transforms run on FastestInstructionSet()
//   (cpu/instruction_set.h). Every path computes every butterfly with the
//   same single-precision operations in the same order, so all give the
//   same bits.
#pragma once

#include <cstdint>
#include <memory>

#include "fft/sizes/fft_sizes.h"

namespace quelo {

class ComplexFft {
 public:
  ComplexFft() = default;
  explicit ComplexFft(int32_t n);
  ComplexFft(ComplexFft&& other) noexcept;
  ComplexFft& operator=(ComplexFft&& other) noexcept;

  // Transforms the n complex values (2n floats) of data in place.
  void Forward(float* data) const;
  // Clears floats n ... 2n-1 of data (2n floats), then transforms in place:
  // the inverse of the one-sided spectrum in complex values 0 ... n/2-1.
  // Those floats are never read, so what they held does not matter.
  void Inverse(float* data) const;

  bool IsPlanned() const { return cosTable_ != nullptr; }
  int32_t Size() const { return size_; }          // n; 0 in an empty plan
  int64_t Log2Size() const { return log2Size_; }  // L; 0 in an empty plan
  // table[0 ... n/4], null in an empty plan: for the kernels of fft/detail.
  const float* CosTable() const { return cosTable_.get(); }
  // The floats a plan of n points holds (0 for a size it does not accept).
  static int64_t TableFloats(int64_t n);

 private:
  int64_t log2Size_ = 0;
  int32_t size_ = 0;
  std::unique_ptr<float[]> cosTable_;
};

}  // namespace quelo
