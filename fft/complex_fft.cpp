#include "fft/complex_fft.h"

#include <algorithm>

#include "fft/detail/complex_kernels.h"
#include "fft/detail/cos_table.h"

namespace quelo {

void ComplexFft::SetSize(int32_t n) {
  fft_detail::Replan(*this, n, [](ComplexFft& plan, int32_t planned, float* table) {
    fft_detail::BuildComplexCosTable(plan.log2Size, planned, table);
  });
}

bool ComplexFft::IsPlanned() const {
  return fft_detail::HoldsAcceptedSize(*this, kComplexFftMinLog2Size, kComplexFftMaxLog2Size);
}

void ComplexFft::Forward(float* data, int32_t n) {
  SetSize(n);
  if (!IsPlanned()) return;
  fft_detail::ComplexForwardKernel(data, log2Size, 1, cosTable.get());
}

void ComplexFft::Inverse(float* data, int32_t n) {
  // Without a plan for exactly n points the kernel would read an unfilled
  // table or run past the caller's 2n floats.
  if (!IsPlanned() || n != size) return;
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  fft_detail::ComplexInverseKernel(data, log2Size, 1, cosTable.get());
}

}  // namespace quelo
