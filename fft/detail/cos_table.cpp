#include "fft/detail/cos_table.h"

#include <cmath>

#include "fft/fft_sizes.h"

namespace quelo::fft_detail {

int64_t BuildQuarterWaveTable(int64_t& log2Size, int64_t n, float* table,
                              int64_t minLog2, int64_t maxLog2) {
  if (n < 1) {
    // The logarithm is undefined here; an empty plan's value stands in.
    log2Size = 0;
    return 1;
  }
  log2Size = static_cast<int64_t>(std::log(static_cast<double>(n)) / std::log(2.0) + 0.5);
  if (log2Size < minLog2 || log2Size > maxLog2 || n != powersOfTwo[log2Size]) return 1;

  const double inverseSize = 1.0 / static_cast<double>(n);
  for (int64_t k = 0; k <= n / 4; ++k) {
    table[k] = static_cast<float>(std::cos(static_cast<double>(k) * 6.283185307179586 * inverseSize));
  }
  return 0;
}

int64_t BuildComplexCosTable(int64_t& log2Size, int64_t n, float* table) {
  return BuildQuarterWaveTable(log2Size, n, table, kComplexFftMinLog2Size, kComplexFftMaxLog2Size);
}

int64_t BuildRealCosTable(int64_t& log2Size, int64_t n, float* table) {
  return BuildQuarterWaveTable(log2Size, n, table, kRealFftMinLog2Size, kRealFftMaxLog2Size);
}

}  // namespace quelo::fft_detail
