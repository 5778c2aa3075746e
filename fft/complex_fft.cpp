/*
 * Ties a cosine table to one transform size and hands in-place transforms to the shared kernels.
 * Construction either sets size and table together or leaves both empty, and the transforms test
 * the table before they touch the data.
 */
#include "fft/complex_fft.h"

#include <algorithm>
#include <utility>

#include "fft/detail/complex_kernels.h"
#include "fft/detail/cos_table.h"

namespace quelo {

ComplexFft::ComplexFft(int32_t n) {
  fft_detail::QuarterWaveTable table =
      fft_detail::MakeQuarterWaveTable(n, kComplexFftMinLog2Size, kComplexFftMaxLog2Size);
  // A rejected size leaves the members at their defaults, so the plan counts as empty.
  if (table.values == nullptr) return;
  log2Size_ = table.log2Size;
  size_ = n;
  cosTable_ = std::move(table.values);
}

// The sizes are exchanged for 0 because moving an integer only copies it: the source would
// otherwise report a size with no table behind it.
ComplexFft::ComplexFft(ComplexFft&& other) noexcept
    : log2Size_(std::exchange(other.log2Size_, 0)),
      size_(std::exchange(other.size_, 0)),
      cosTable_(std::move(other.cosTable_)) {}

ComplexFft& ComplexFft::operator=(ComplexFft&& other) noexcept {
  if (this != &other) {
    log2Size_ = std::exchange(other.log2Size_, 0);
    size_ = std::exchange(other.size_, 0);
    cosTable_ = std::move(other.cosTable_);
  }
  return *this;
}

int64_t ComplexFft::TableFloats(int64_t n) {
  return fft_detail::QuarterWaveTableFloats(n, kComplexFftMinLog2Size, kComplexFftMaxLog2Size);
}

void ComplexFft::Forward(float* data) const {
  if (!IsPlanned()) return;
  fft_detail::ComplexForwardKernel(data, log2Size_, 1, cosTable_.get());
}

void ComplexFft::Inverse(float* data) const {
  if (!IsPlanned()) return;
  // The cleared half is never read: the kernel takes it as zeros and then
  // writes every value, which is what clearing it first would give.
  fft_detail::ComplexOneSidedInverseKernelOnPath(FastestInstructionSet(), data, log2Size_, cosTable_.get());
}

}  // namespace quelo
