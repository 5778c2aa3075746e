#include "fft/real_fft.h"

#include <algorithm>

#include "fft/detail/cos_table.h"
#include "fft/detail/real_kernels.h"

namespace quelo {

void RealFft::SetSize(int32_t n) {
  fft_detail::Replan(*this, n, [](RealFft& plan, int32_t samples, float* table) {
    fft_detail::BuildRealCosTable(plan.log2Size, samples, table);
  });
}

bool RealFft::IsPlanned() const {
  return fft_detail::HoldsAcceptedSize(*this, kRealFftMinLog2Size, kRealFftMaxLog2Size);
}

void RealFft::Forward(float* data, int32_t n) {
  SetSize(n);
  if (!IsPlanned()) return;
  fft_detail::RealForwardKernel(data, log2Size, 1, cosTable.get());
  data[n] = data[1];
  data[n + 1] = 0.0f;
  data[1] = 0.0f;
}

void RealFft::Inverse(float* data, int32_t n) {
  if (!IsPlanned() || n != size) return;
  data[1] = data[n];
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  fft_detail::RealInverseKernelOnPath(FastestFftPath(), data, log2Size, cosTable.get());
  const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
  for (int32_t i = 0; i < n; ++i) data[i] *= scale;
}

}  // namespace quelo
