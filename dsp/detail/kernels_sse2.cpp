// The SSE2 path of the fast frame steps: two doubles per register, four
// bins per loop step.
#include "cpu/instruction_set.h"
#include "dsp/detail/path_kernels.h"

#if QUELO_X86_PATHS

#include "dsp/detail/frame_steps.h"
#include "dsp/detail/lanes_sse2.h"

namespace quelo::dsp_detail {
namespace {
struct UnitTag {};
}  // namespace

#define QUELO_KERNELS_LANES Sse2Lanes<UnitTag>
#define QUELO_KERNELS_SUFFIX Sse2
#include "dsp/detail/kernels_instance.h"

}  // namespace quelo::dsp_detail

#endif  // QUELO_X86_PATHS
