#include "fft/detail/real_kernels.h"

#include "fft/detail/fft_tables.h"
#include "fft/detail/path_kernels.h"
#include "fft/detail/spectrum_separation.h"
#include "fft/sizes/fft_sizes.h"

namespace quelo::fft_detail {
namespace {

bool KernelAccepts(int64_t log2Size) { return log2Size >= kRealFftMinLog2Size && log2Size <= kRealFftMaxLog2Size; }

// Centre value: both directions give 2*conj of it.
inline void DoubleConjugateCentre(float* data, int64_t size) {
  const int64_t quarter = size / 4;
  Store(data, quarter, Scale(Conj(Load(data, quarter)), 2.0f));
}

// Forward separation: Z' (n/2 complex values) into the packed spectrum.
void SeparateSpectra(const PathKernels& kernels, float* data, int64_t size, const float* table) {
  const float re = data[0];
  const float im = data[1];
  data[0] = 2.0f * (re + im);  // X[0]
  data[1] = 2.0f * (re - im);  // X[n/2]
  kernels.separateForward(data, size, table);
  DoubleConjugateCentre(data, size);
}

// Inverse of the separation, scaled by 2: the packed spectrum into 2Z, whose
// inverse core with a half-scaled first layer gives n/2 times the samples.
void JoinSpectra(const PathKernels& kernels, float* data, int64_t size, const float* table) {
  const float dc = data[0];
  const float nyquist = data[1];
  data[0] = dc + nyquist;
  data[1] = dc - nyquist;
  kernels.separateInverse(data, size, table);
  DoubleConjugateCentre(data, size);
}

}  // namespace

void RealForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  RealForwardKernelOnPath(FastestInstructionSet(), data, log2Size, count, table);
}

void RealForwardKernelOnPath(InstructionSet path, float* data, int64_t log2Size, int64_t count, const float* table) {
  if (!KernelAccepts(log2Size)) return;
  const PathKernels& kernels = KernelsOf(path);
  const int64_t size = powersOfTwo[log2Size];
  for (int64_t i = 0; i < count; ++i) {
    float* samples = data + i * size;
    // The samples read as n/2 complex values x[2j] + i x[2j+1].
    kernels.realCoreForward(samples, log2Size - 1, table, 0.5f);
    SeparateSpectra(kernels, samples, size, table);
  }
}

void RealInverseKernelOnPath(InstructionSet path, float* data, int64_t log2Size, const float* table) {
  if (!KernelAccepts(log2Size)) return;
  const PathKernels& kernels = KernelsOf(path);
  JoinSpectra(kernels, data, powersOfTwo[log2Size], table);
  kernels.realCoreInverse(data, log2Size - 1, table, 0.5f);
}

}  // namespace quelo::fft_detail
