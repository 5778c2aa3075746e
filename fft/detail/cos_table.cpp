/*
 * Validates a transform size and fills the quarter wave of cosines for it. One acceptance test
 * serves the float count, the allocation and the fill, so the three agree on which sizes get a
 * table.
 */
#include "fft/detail/cos_table.h"

#include <cmath>

#include "fft/detail/fft_tables.h"
#include "fft/sizes/fft_sizes.h"

namespace quelo::fft_detail {

namespace {

// round(log2 n); the logarithm is undefined below 1, where an empty plan's
// value stands in.
int64_t RoundedLog2(int64_t n) {
  if (n < 1) return 0;
  // Adding 0.5 before truncation absorbs a quotient that lands just under a whole number. A size
  // such as 12 gives 3.58, hence 4, and Accepts then rejects it because 12 is not 16.
  return static_cast<int64_t>(std::log(static_cast<double>(n)) / std::log(2.0) + 0.5);
}

bool Accepts(int64_t n, int64_t log2Size, int64_t minLog2, int64_t maxLog2) {
  // The range tests come first so that powersOfTwo is indexed only within the limits.
  return n >= 1 && log2Size >= minLog2 && log2Size <= maxLog2 && n == powersOfTwo[log2Size];
}

}  // namespace

int64_t BuildQuarterWaveTable(int64_t& log2Size, int64_t n, float* table,
                              int64_t minLog2, int64_t maxLog2) {
  log2Size = RoundedLog2(n);
  if (!Accepts(n, log2Size, minLog2, maxLog2)) return 1;

  const double inverseSize = 1.0 / static_cast<double>(n);
  // The end point is included: LookUpTwiddle reads table[quarter] as the sine of angle 0. For n =
  // 8 the entries are k = 0, 1, 2.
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

int64_t QuarterWaveTableFloats(int64_t n, int64_t minLog2, int64_t maxLog2) {
  return Accepts(n, RoundedLog2(n), minLog2, maxLog2) ? n / 4 + 1 : 0;
}

QuarterWaveTable MakeQuarterWaveTable(int64_t n, int64_t minLog2, int64_t maxLog2) {
  QuarterWaveTable table;
  const int64_t floats = QuarterWaveTableFloats(n, minLog2, maxLog2);
  if (floats == 0) return table;
  // Left uninitialised, since the fill below accepts the same n and writes every entry.
  table.values = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(floats));
  BuildQuarterWaveTable(table.log2Size, n, table.values.get(), minLog2, maxLog2);
  return table;
}

}  // namespace quelo::fft_detail
