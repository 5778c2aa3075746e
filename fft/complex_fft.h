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
// - Kernels: log2Size outside 3 ... 19 does nothing. They run on
//   FastestFftPath(); the OnPath forms run on a chosen path (the scalar one
//   for a path this machine lacks) and give the same bits on every path.
#pragma once

#include <cstdint>
#include <memory>

#include "fft/fft_path.h"
#include "fft/detail/fft_tables.h"

namespace quelo {

// The sizes a plan accepts: 2^L for L in this range.
inline constexpr int64_t kComplexFftMinLog2Size = 3;   // 8 points
inline constexpr int64_t kComplexFftMaxLog2Size = 19;  // 524288 points: reversals fit the byte table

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

// Sets plan.log2Size to round(log2 n) (0 for n < 1). Returns 0 when n is
// accepted, with table[0 ... n/4] filled; 1 when rejected, table untouched.
int64_t BuildComplexCosTable(ComplexFft& plan, int64_t n, float* table);

// Transform `count` consecutive arrays of 2^log2Size complex values.
// count <= 0 does nothing. table: a cosine table built for 2^log2Size.
void ComplexForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexInverseKernel(float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexForwardKernelOnPath(FftPath path, float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexInverseKernelOnPath(FftPath path, float* data, int64_t log2Size, int64_t count, const float* table);

}  // namespace quelo
