// The two building blocks that differ between instruction-set paths, behind
// one table per path. Internal to fft/: complex_fft.cpp and real_fft.cpp
// compose them into the kernels.
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"
#include "fft/detail/fft_stages.h"

namespace quelo::fft_detail {

struct PathKernels {
  // TransformInPlace (fft_stages.h) of one direction and twiddle stride.
  using Transform = void (*)(float* data, int64_t log2Size, const float* table, float firstLayerScale);
  // SeparateQuarterPairs (spectrum_separation.h) of one direction.
  using Separation = void (*)(float* data, int64_t size, const float* table);

  Transform complexForward;   // twiddle stride 0
  Transform complexInverse;
  // complexInverse of data whose upper half it takes as zeros, unread.
  Transform complexInverseOneSided;
  Transform realCoreForward;  // twiddle stride 1: the real transform's n/2-point core
  Transform realCoreInverse;
  Separation separateForward;
  Separation separateInverse;
};

extern const PathKernels kScalarKernels;
#if QUELO_X86_PATHS
extern const PathKernels kSse2Kernels;
extern const PathKernels kAvx2Kernels;
#endif

// The kernels of `path`; the scalar ones for a path this machine lacks.
const PathKernels& KernelsOf(InstructionSet path);

}  // namespace quelo::fft_detail
