// The sizes the transforms accept: 2^L points for L in these ranges. The
// real transform's range is one above the complex one's at both ends, since
// its core is a complex transform of half its size. A folder of its own:
// the plans (fft/) and their kernels (fft/detail/) both include it, and a
// folder never includes its parent's headers.
#pragma once

#include <cstdint>

namespace quelo {

inline constexpr int64_t kComplexFftMinLog2Size = 3;   // 8 points
inline constexpr int64_t kComplexFftMaxLog2Size = 19;  // 524288 points: reversals fit the byte table
inline constexpr int64_t kRealFftMinLog2Size = 4;      // 16 samples: an 8-point complex core
inline constexpr int64_t kRealFftMaxLog2Size = 20;     // 1048576 samples: the core's 2^19 limit

}  // namespace quelo
