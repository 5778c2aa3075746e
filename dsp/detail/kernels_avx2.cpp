// The AVX2 path of the fast frame steps: four doubles per register, eight
// bins per loop step. Only called when the processor has AVX2.
//
// Everything this unit instantiates, the scalar lanes of its last bins
// included, is compiled for AVX2 and carries the unit's private tag, so no
// other unit links against it. Fused multiply-add stays off: it would
// round differently from the other paths.
#include <cmath>
#include <cstdint>

#include "cpu/instruction_set.h"
#include "dsp/detail/path_kernels.h"

#if QUELO_X86_PATHS

QUELO_BEGIN_AVX2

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

QUELO_END_AVX2

#endif  // QUELO_X86_PATHS
