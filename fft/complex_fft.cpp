/*
 * Checks sizes and runs complex transforms in place, on the fastest path unless the caller picks
 * one. Forward re-plans when n changes; Inverse does not, so it needs an earlier SetSize or
 * Forward with the same n. Both end in RunComplexKernel, which applies the transform to each array
 * in turn.
 */
#include "fft/complex_fft.h"

#include <algorithm>

#include "fft/detail/cos_table.h"
#include "fft/detail/path_kernels.h"

namespace quelo {
namespace {

constexpr int64_t kMinLog2Size = kComplexFftMinLog2Size;
constexpr int64_t kMaxLog2Size = kComplexFftMaxLog2Size;

bool KernelAccepts(int64_t log2Size) { return log2Size >= kMinLog2Size && log2Size <= kMaxLog2Size; }

void RunComplexKernel(fft_detail::PathKernels::Transform transform, float* data, int64_t log2Size, int64_t count,
                      const float* table, float scale) {
  if (!KernelAccepts(log2Size)) return;
  // At log2Size 3 an array takes 16 floats, so array 2 starts at float 32.
  const int64_t floatsPerArray = 2 * powersOfTwo[log2Size];
  for (int64_t i = 0; i < count; ++i) transform(data + i * floatsPerArray, log2Size, table, scale);
}

}  // namespace

int64_t BuildComplexCosTable(ComplexFft& plan, int64_t n, float* table) {
  return fft_detail::BuildQuarterWaveTable(plan.log2Size, n, table, kMinLog2Size, kMaxLog2Size);
}

void ComplexForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  ComplexForwardKernelOnPath(FastestFftPath(), data, log2Size, count, table);
}

void ComplexInverseKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  ComplexInverseKernelOnPath(FastestFftPath(), data, log2Size, count, table);
}

void ComplexForwardKernelOnPath(FftPath path, float* data, int64_t log2Size, int64_t count, const float* table) {
  RunComplexKernel(fft_detail::KernelsOf(path).complexForward, data, log2Size, count, table, 1.0f);
}

void ComplexInverseKernelOnPath(FftPath path, float* data, int64_t log2Size, int64_t count, const float* table) {
  // Checked here as well as in RunComplexKernel, because powersOfTwo is indexed before that call.
  if (!KernelAccepts(log2Size)) return;
  const float inverseSize = static_cast<float>(1.0 / static_cast<double>(powersOfTwo[log2Size]));
  RunComplexKernel(fft_detail::KernelsOf(path).complexInverse, data, log2Size, count, table, inverseSize);
}

void ComplexFft::SetSize(int32_t n) {
  fft_detail::Replan(*this, n, [](ComplexFft& plan, int32_t planned, float* table) {
    BuildComplexCosTable(plan, planned, table);
  });
}

bool ComplexFft::IsPlanned() const {
  return fft_detail::HoldsAcceptedSize(*this, kMinLog2Size, kMaxLog2Size);
}

void ComplexFft::Forward(float* data, int32_t n) {
  SetSize(n);
  // A rejected n has already replaced the former plan here, so Inverse does nothing until an
  // accepted size is planned.
  if (!IsPlanned()) return;
  ComplexForwardKernel(data, log2Size, 1, cosTable.get());
}

void ComplexFft::Inverse(float* data, int32_t n) {
  // Without a plan for exactly n points the kernel would read an unfilled
  // table or run past the caller's 2n floats.
  if (!IsPlanned() || n != size) return;
  // Drops complex values n/2 to n - 1: for n = 8, floats 8 to 15, so the result comes from values
  // 0 to 3 alone.
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  ComplexInverseKernel(data, log2Size, 1, cosTable.get());
}

}  // namespace quelo
