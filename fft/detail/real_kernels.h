// The real transform's kernels, behind RealFft. Internal to fft/ (its tests
// and benchmarks call them directly).
//
// log2Size outside the real range (fft_sizes.h) does nothing; the table is
// one built for 2^log2Size samples (cos_table.h). RealForwardKernel runs on
// FastestInstructionSet(); the OnPath forms on a chosen path (as
// ComplexForwardKernelOnPath), with the same bits on every path.
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"

namespace quelo::fft_detail {

// `count` consecutive arrays of n = 2^log2Size samples into the packed
// spectrum: float 0 X[0], float 1 X[n/2], floats 2k, 2k+1 X[k]. Unscaled;
// count <= 0 does nothing.
void RealForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table);
void RealForwardKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table);
// The packed layout back to n/2 times the samples (y[j] of RealFft::Inverse,
// unscaled), in place in floats 0 ... n-1; floats n ... 2n-1 are untouched.
void RealInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, const float* table);

}  // namespace quelo::fft_detail
