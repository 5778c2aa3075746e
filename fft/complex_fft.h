// Power-of-two complex FFT with a quarter-wave cosine table.
//
// Contract
// - Sizes: a plan accepts n = 2^L with 3 <= L <= 19 (8 ... 524288 points).
// - Layout: n complex values as 2n floats, real part first, natural order
//   in and out; the transforms work in place.
// - Scaling: Forward is unscaled with the negative exponent; Inverse carries
//   1/n with the positive exponent.
// - Ownership: the plan owns its cosine table; re-planning and destruction
//   release it. A plan is not copyable.
// - Real-time safety: Forward with the planned size, and Inverse, allocate
//   nothing, lock nothing and call no trigonometric function. Only re-planning
//   (SetSize, or Forward with a new size) allocates.
// - Rejected or empty plans: Forward and Inverse leave the data unchanged and
//   never touch memory outside the data or the table. So does Inverse with an
//   n other than the planned size.
// - Paths: the transforms run on FastestFftPath(); every path gives the
//   same bits (the kernels behind them are in fft/detail/).
#pragma once

#include <cstdint>
#include <memory>

#include "fft/fft_path.h"
#include "fft/fft_sizes.h"

namespace quelo {

struct ComplexFft {
  int64_t log2Size = 0;              // L; 0 in an empty plan
  int32_t size = 0;                  // n; 0 in an empty plan
  std::unique_ptr<float[]> cosTable; // n entries; 0 ... n/4 hold cos(2*pi*k/n)

  // Re-plans when n differs from size: releases the table and builds a new
  // one of n floats (none for n <= 0). A rejected n leaves the plan
  // unplanned. May throw std::bad_alloc; the plan is then unplanned.
  void SetSize(int32_t n);
  // Re-plans for n, then transforms n complex values (2n floats) in place.
  void Forward(float* data, int32_t n);
  // Clears floats n ... 2n-1, then runs the inverse with the current plan.
  // data holds 2n floats. Does not re-plan; n other than the planned size
  // leaves the data unchanged.
  void Inverse(float* data, int32_t n);

  // True when the plan holds an accepted size with its table filled.
  bool IsPlanned() const;
};

}  // namespace quelo
