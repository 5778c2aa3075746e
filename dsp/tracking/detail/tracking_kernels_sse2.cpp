// The tracking stage's SSE2 path: two doubles per register.
#include "dsp/tracking/detail/tracking_kernels.h"
#include "cpu/instruction_set.h"

#if QUELO_X86_PATHS

#include "dsp/detail/lanes_sse2.h"
#include "dsp/tracking/detail/lobe_lanes.h"

namespace quelo::tracking_detail {
namespace {
struct UnitTag {};
using Lanes = dsp_detail::Sse2Lanes<UnitTag>;
}  // namespace

void HannLobeSse2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe) {
  HannLobeOnLanes<Lanes>(t, a, lobe);
}

}  // namespace quelo::tracking_detail

#endif  // QUELO_X86_PATHS
