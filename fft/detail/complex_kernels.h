// The complex transform's kernels, behind ComplexFft. Internal to fft/ (its
// tests and benchmarks call them directly).
//
// Each transforms `count` consecutive arrays of 2^log2Size complex values in
// place with a cosine table built for 2^log2Size (cos_table.h); count <= 0,
// or log2Size outside the complex range (fft_sizes.h), does nothing. The
// plain forms run on FastestInstructionSet(); the OnPath forms on a chosen
// path (the scalar one for a path this machine lacks), with the same bits
// on every path. Forward is unscaled; Inverse carries 1/2^log2Size.
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"

namespace quelo::fft_detail {

void ComplexForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexInverseKernel(float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexForwardKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table);
void ComplexInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table);
// ComplexInverseKernel of one array of 2^log2Size values whose upper half
// (values 2^(log2Size-1) ... 2^log2Size - 1) it takes as zeros without
// reading them: the same bits as clearing that half first. The whole array
// is written.
void ComplexOneSidedInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, const float* table);

}  // namespace quelo::fft_detail
