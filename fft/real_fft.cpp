/*
 * Runs real transforms in place on the caller's buffer, using a cosine table built once per plan.
 * Construction sets all three members or none, and both transforms leave the data untouched on an
 * empty plan. The kernels keep the real value of bin n/2 in float 1, so Forward unpacks it
 * afterwards and Inverse packs it beforehand.
 */
#include "fft/real_fft.h"

#include <algorithm>
#include <utility>

#include "cpu/instruction_set.h"
#include "fft/detail/cos_table.h"
#include "fft/detail/real_kernels.h"

namespace quelo {

RealFft::RealFft(int32_t n) {
  fft_detail::QuarterWaveTable table =
      fft_detail::MakeQuarterWaveTable(n, kRealFftMinLog2Size, kRealFftMaxLog2Size);
  if (table.values == nullptr) return;
  log2Size_ = table.log2Size;
  size_ = n;
  cosTable_ = std::move(table.values);
}

// Zeroing the source's sizes makes it read as an empty plan, matching its now null table.
RealFft::RealFft(RealFft&& other) noexcept
    : log2Size_(std::exchange(other.log2Size_, 0)),
      size_(std::exchange(other.size_, 0)),
      cosTable_(std::move(other.cosTable_)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
  if (this != &other) {
    log2Size_ = std::exchange(other.log2Size_, 0);
    size_ = std::exchange(other.size_, 0);
    cosTable_ = std::move(other.cosTable_);
  }
  return *this;
}

int64_t RealFft::TableFloats(int64_t n) {
  return fft_detail::QuarterWaveTableFloats(n, kRealFftMinLog2Size, kRealFftMaxLog2Size);
}

void RealFft::Forward(float* data) const {
  if (!IsPlanned()) return;
  const int32_t n = size_;
  fft_detail::RealForwardKernel(data, log2Size_, 1, cosTable_.get());
  // Copy before clearing: for n = 16, float 1 moves to float 16, bin 8.
  data[n] = data[1];
  data[n + 1] = 0.0f;
  data[1] = 0.0f;
}

void RealFft::Inverse(float* data) const {
  if (!IsPlanned()) return;
  const int32_t n = size_;
  data[1] = data[n];
  // Must follow the line above, because the fill also clears data[n].
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  fft_detail::RealInverseKernelOnPath(FastestInstructionSet(), data, log2Size_, cosTable_.get());
  const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
  for (int32_t i = 0; i < n; ++i) data[i] *= scale;
}

}  // namespace quelo
