// The tracking stage's AVX2 path: four doubles per register. Only called
// when the processor has AVX2. Everything this unit instantiates carries
// its private tag, so no other unit links against code compiled for AVX2;
// fused multiply-add stays off, as on the other paths.
#include "dsp/tracking/detail/tracking_kernels.h"
#include "cpu/instruction_set.h"

#if QUELO_X86_PATHS

#if defined(__clang__)  // clang ignores the GCC target pragma
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "dsp/detail/lanes_avx2.h"
#include "dsp/tracking/detail/lobe_lanes.h"

namespace quelo::tracking_detail {
namespace {
struct UnitTag {};
using Lanes = dsp_detail::Avx2Lanes<UnitTag>;
}  // namespace

void HannLobeAvx2(const HannLobeTerms& t, const HannLobeAngles& a, std::complex<double>* lobe) {
  HannLobeOnLanes<Lanes>(t, a, lobe);
}

}  // namespace quelo::tracking_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QUELO_X86_PATHS
