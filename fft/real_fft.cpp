#include "fft/real_fft.h"

#include <algorithm>

#include "fft/detail/cos_table.h"
#include "fft/detail/path_kernels.h"
#include "fft/detail/spectrum_separation.h"

namespace quelo {
namespace {

constexpr int64_t kMinLog2Size = 4;   // 16 samples: an 8-point complex core
constexpr int64_t kMaxLog2Size = 20;  // 1048576 samples: the core's 2^19 limit

bool KernelAccepts(int64_t log2Size) { return log2Size >= kMinLog2Size && log2Size <= kMaxLog2Size; }

// Centre value: both directions give 2*conj of it.
inline void DoubleConjugateCentre(float* data, int64_t size) {
  const int64_t quarter = size / 4;
  fft_detail::Store(data, quarter, fft_detail::Scale(fft_detail::Conj(fft_detail::Load(data, quarter)), 2.0f));
}

// Forward separation: Z' (n/2 complex values) into the packed spectrum.
void SeparateSpectra(const fft_detail::PathKernels& kernels, float* data, int64_t size, const float* table) {
  const float re = data[0];
  const float im = data[1];
  data[0] = 2.0f * (re + im);  // X[0]
  data[1] = 2.0f * (re - im);  // X[n/2]
  kernels.separateForward(data, size, table);
  DoubleConjugateCentre(data, size);
}

// Inverse of the separation, scaled by 2: the packed spectrum into 2Z, whose
// inverse core with a half-scaled first layer gives n/2 times the samples.
void JoinSpectra(const fft_detail::PathKernels& kernels, float* data, int64_t size, const float* table) {
  const float dc = data[0];
  const float nyquist = data[1];
  data[0] = dc + nyquist;
  data[1] = dc - nyquist;
  kernels.separateInverse(data, size, table);
  DoubleConjugateCentre(data, size);
}

}  // namespace

int64_t BuildRealCosTable(RealFft& plan, int64_t n, float* table) {
  return fft_detail::BuildQuarterWaveTable(plan.log2Size, n, table, kMinLog2Size, kMaxLog2Size);
}

void RealForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  RealForwardKernelOnPath(FastestFftPath(), data, log2Size, count, table);
}

void RealForwardKernelOnPath(FftPath path, float* data, int64_t log2Size, int64_t count, const float* table) {
  if (!KernelAccepts(log2Size)) return;
  const fft_detail::PathKernels& kernels = fft_detail::KernelsOf(path);
  const int64_t size = powersOfTwo[log2Size];
  for (int64_t i = 0; i < count; ++i) {
    float* samples = data + i * size;
    // The samples read as n/2 complex values x[2j] + i x[2j+1].
    kernels.realCoreForward(samples, log2Size - 1, table, 0.5f);
    SeparateSpectra(kernels, samples, size, table);
  }
}

void RealInverseKernelOnPath(FftPath path, float* data, int64_t log2Size, const float* table) {
  if (!KernelAccepts(log2Size)) return;
  const fft_detail::PathKernels& kernels = fft_detail::KernelsOf(path);
  JoinSpectra(kernels, data, powersOfTwo[log2Size], table);
  kernels.realCoreInverse(data, log2Size - 1, table, 0.5f);
}

void RealFft::SetSize(int32_t n) {
  fft_detail::Replan(*this, n, [](RealFft& plan, int32_t samples, float* table) {
    BuildRealCosTable(plan, samples, table);
  });
}

bool RealFft::IsPlanned() const {
  return fft_detail::HoldsAcceptedSize(*this, kMinLog2Size, kMaxLog2Size);
}

void RealFft::Forward(float* data, int32_t n) {
  SetSize(n);
  if (!IsPlanned()) return;
  RealForwardKernel(data, log2Size, 1, cosTable.get());
  data[n] = data[1];
  data[n + 1] = 0.0f;
  data[1] = 0.0f;
}

void RealFft::Inverse(float* data, int32_t n) {
  if (!IsPlanned() || n != size) return;
  data[1] = data[n];
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  RealInverseKernelOnPath(FastestFftPath(), data, log2Size, cosTable.get());
  const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
  for (int32_t i = 0; i < n; ++i) data[i] *= scale;
}

}  // namespace quelo
