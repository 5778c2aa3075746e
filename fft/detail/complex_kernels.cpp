/*
 * Checks the size, picks the kernel set of an instruction path and runs its transform over arrays
 * lying end to end. The plain forms pass the fastest path to the OnPath forms, and the scale
 * travels as an argument, so forward and inverse share one loop.
 */
#include "fft/detail/complex_kernels.h"

#include "fft/detail/fft_tables.h"
#include "fft/detail/path_kernels.h"
#include "fft/sizes/fft_sizes.h"

namespace quelo::fft_detail {
namespace {

// Must pass before powersOfTwo is indexed with the same value.
bool KernelAccepts(int64_t log2Size) {
  return log2Size >= kComplexFftMinLog2Size && log2Size <= kComplexFftMaxLog2Size;
}

void RunComplexKernel(PathKernels::Transform transform, float* data, int64_t log2Size, int64_t count,
                      const float* table, float scale) {
  if (!KernelAccepts(log2Size)) return;
  // Two floats per complex value: with log2Size 3 an array takes 16 floats, so the third starts at
  // data + 32.
  const int64_t floatsPerArray = 2 * powersOfTwo[log2Size];
  for (int64_t i = 0; i < count; ++i) transform(data + i * floatsPerArray, log2Size, table, scale);
}

// 1/n, formed in double and rounded once.
float InverseScale(int64_t log2Size) { return static_cast<float>(1.0 / static_cast<double>(powersOfTwo[log2Size])); }

}  // namespace

void ComplexForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  ComplexForwardKernelOnPath(FastestInstructionSet(), data, log2Size, count, table);
}

void ComplexInverseKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  ComplexInverseKernelOnPath(FastestInstructionSet(), data, log2Size, count, table);
}

void ComplexForwardKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table) {
  RunComplexKernel(KernelsOf(path).complexForward, data, log2Size, count, table, 1.0f);
}

void ComplexInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table) {
  // RunComplexKernel makes this test too, but InverseScale indexes powersOfTwo while the arguments
  // are evaluated, before that test is reached.
  if (!KernelAccepts(log2Size)) return;
  RunComplexKernel(KernelsOf(path).complexInverse, data, log2Size, count, table, InverseScale(log2Size));
}

void ComplexOneSidedInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, const float* table) {
  // This kernel is called directly, without RunComplexKernel's test, so the size is checked here.
  if (!KernelAccepts(log2Size)) return;
  KernelsOf(path).complexInverseOneSided(data, log2Size, table, InverseScale(log2Size));
}

}  // namespace quelo::fft_detail
