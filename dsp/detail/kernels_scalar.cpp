// The scalar path of the fast frame steps: one bin at a time.
#include "dsp/detail/frame_steps.h"
#include "dsp/detail/path_kernels.h"

namespace quelo::dsp_detail {
namespace {
struct UnitTag {};
}  // namespace

#define QUELO_KERNELS_LANES ScalarLanes<UnitTag>
#define QUELO_KERNELS_SUFFIX Scalar
#include "dsp/detail/kernels_instance.h"

}  // namespace quelo::dsp_detail
