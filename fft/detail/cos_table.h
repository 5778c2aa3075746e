// Quarter-wave cosine table and the re-planning steps shared by ComplexFft
// and RealFft, which differ only in the range of sizes they accept.
#pragma once

#include <cstdint>
#include <memory>

#include "fft/detail/fft_tables.h"

namespace quelo::fft_detail {

// Sets log2Size to round(log2 n) (0 when n < 1). When minLog2 <= log2Size <=
// maxLog2 and n == 2^log2Size, fills table[0 ... n/4] with cos(2*pi*k/n),
// each evaluated in double and rounded to single, and returns 0. Otherwise
// returns 1 and leaves the table untouched.
int64_t BuildQuarterWaveTable(int64_t& log2Size, int64_t n, float* table,
                              int64_t minLog2, int64_t maxLog2);
// The same over the complex and the real transform's ranges (fft_sizes.h):
// table holds at least n/4 + 1 floats.
int64_t BuildComplexCosTable(int64_t& log2Size, int64_t n, float* table);
int64_t BuildRealCosTable(int64_t& log2Size, int64_t n, float* table);

// Re-plans when n differs from plan.size: releases the old table, allocates n
// uninitialised floats and builds the table into them. The build status is
// deliberately not examined; IsPlanned tells afterwards. If the allocation
// throws, the plan is left with the new size and no table, which reads as
// not planned.
template <typename Plan, typename BuildTable>
void Replan(Plan& plan, int32_t n, BuildTable buildTable) {
  if (n == plan.size) return;
  plan.size = n;
  plan.cosTable.reset();
  if (n > 0) plan.cosTable = std::make_unique_for_overwrite<float[]>(n);
  buildTable(plan, n, plan.cosTable.get());
}

// True when the plan's size is the accepted power of two of its log2Size and
// its table exists (so it was filled by the build step).
template <typename Plan>
bool HoldsAcceptedSize(const Plan& plan, int64_t minLog2, int64_t maxLog2) {
  return plan.log2Size >= minLog2 && plan.log2Size <= maxLog2 &&
         plan.size == powersOfTwo[plan.log2Size] && plan.cosTable != nullptr;
}

}  // namespace quelo::fft_detail
