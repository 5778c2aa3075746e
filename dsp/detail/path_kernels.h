// The per-instruction-set entries behind frame_kernels.h. The SSE2 and
// AVX2 units exist on x86-64 builds only (cpu/instruction_set.h); the
// AVX2 ones may only be called when the processor has AVX2.
#pragma once

#include <cstdint>

#include "dsp/detail/frame_kernels.h"

namespace quelo::dsp_detail {

#define QUELO_DSP_PATH_KERNELS(Suffix)                                                       \
  void AnalyseBins##Suffix(const FrameBins& bins);                                           \
  void ResynthesiseBins##Suffix(const FrameBins& bins);                                      \
  void OverlapAdd##Suffix(const OverlapAddition& frame);                                     \
  void Atan2Values##Suffix(const double* y, const double* x, double* out, int64_t n);        \
  void SinCosValues##Suffix(const float* x, float* sine, float* cosine, int64_t n);

QUELO_DSP_PATH_KERNELS(Scalar)
QUELO_DSP_PATH_KERNELS(Sse2)
QUELO_DSP_PATH_KERNELS(Avx2)

#undef QUELO_DSP_PATH_KERNELS

}  // namespace quelo::dsp_detail
