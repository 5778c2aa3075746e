// Quarter-wave cosine tables, built once for a plan. ComplexFft and RealFft
// differ only in the range of sizes they accept (fft_sizes.h).
#pragma once

#include <cstdint>
#include <memory>

namespace quelo::fft_detail {

// Sets log2Size to round(log2 n) (0 when n < 1). When minLog2 <= log2Size <=
// maxLog2 and n == 2^log2Size, fills table[0 ... n/4] with cos(2*pi*k/n),
// each evaluated in double and rounded to single, and returns 0. Otherwise
// returns 1 and leaves the table untouched.
int64_t BuildQuarterWaveTable(int64_t& log2Size, int64_t n, float* table,
                              int64_t minLog2, int64_t maxLog2);
// The same over the complex and the real transform's ranges: table holds
// at least n/4 + 1 floats.
int64_t BuildComplexCosTable(int64_t& log2Size, int64_t n, float* table);
int64_t BuildRealCosTable(int64_t& log2Size, int64_t n, float* table);

// The floats of a table for n (n/4 + 1), or 0 for an n the range rejects.
int64_t QuarterWaveTableFloats(int64_t n, int64_t minLog2, int64_t maxLog2);

// A plan's table: n/4 + 1 floats filled for an accepted n, with its L; for
// any other n no table (nothing is allocated) and L 0.
struct QuarterWaveTable {
  int64_t log2Size = 0;
  std::unique_ptr<float[]> values;
};
QuarterWaveTable MakeQuarterWaveTable(int64_t n, int64_t minLog2, int64_t maxLog2);

}  // namespace quelo::fft_detail
