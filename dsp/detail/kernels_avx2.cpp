// The AVX2 path of the fast frame steps: four doubles per register, eight
// bins per loop step. Only called when the processor has AVX2.
//
// Everything this unit instantiates, the scalar lanes of its last bins
// included, is compiled for AVX2 and carries the unit's private tag, so no
// other unit links against it. Fused multiply-add stays off: it would
// round differently from the other paths.
#include <cmath>
#include <cstdint>

#include "cpu/x86_paths.h"
#include "dsp/detail/path_kernels.h"

#if QUELO_FFT_X86_PATHS

#if defined(__clang__)  // clang ignores the GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "dsp/detail/frame_steps.h"
#include "dsp/detail/lanes_avx2.h"

namespace quelo::dsp_detail {
namespace {
struct UnitTag {};
}  // namespace

#define QUELO_KERNELS_LANES Avx2Lanes<UnitTag>
#define QUELO_KERNELS_SUFFIX Avx2
#include "dsp/detail/kernels_instance.h"

}  // namespace quelo::dsp_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QUELO_FFT_X86_PATHS
