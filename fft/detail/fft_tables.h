// Constant index tables shared by the complex and real transform kernels.
#pragma once

#include <cstdint>

namespace quelo {

// Entry v is v with its eight bits reversed. The fused permutation reads
// reversals of up to eight bits from here, which bounds the complex core at
// 2^19 points.
extern const uint8_t bitReverse8[256];
// 2^0 ... 2^20; the kernels look powers of two up here.
extern const int64_t powersOfTwo[21];

}  // namespace quelo
