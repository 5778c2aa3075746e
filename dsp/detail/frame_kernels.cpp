/*
 * Forwards each kernel call to the build of that kernel for the requested instruction set,
 * choosing anew on every call. No state is kept here; what lasts between frames lives in the
 * caller's arrays.
 */
#include "dsp/detail/frame_kernels.h"

#include "cpu/instruction_set.h"
#include "dsp/detail/path_kernels.h"

namespace quelo {

namespace {

// The path that serves a request: the scalar one where the machine lacks it.
InstructionSet Served(InstructionSet path) { return InstructionSetIsAvailable(path) ? path : InstructionSet::kScalar; }

}  // namespace

#if QUELO_X86_PATHS
// Forms the whole function body, as every case returns. The suffix is pasted onto name:
// AnalyseBins with kSse2 calls AnalyseBinsSse2.
#define QUELO_DISPATCH(path, name, ...)                          \
  switch (Served(path)) {                                        \
    case InstructionSet::kAvx2: return dsp_detail::name##Avx2(__VA_ARGS__); \
    case InstructionSet::kSse2: return dsp_detail::name##Sse2(__VA_ARGS__); \
    default: return dsp_detail::name##Scalar(__VA_ARGS__);       \
  }
#else
// The vector entries have no definitions in this build, so path is ignored.
#define QUELO_DISPATCH(path, name, ...) return dsp_detail::name##Scalar(__VA_ARGS__);
#endif

// Updates binPhase and averageMagnitude in place, so call it once per frame, in order.
void AnalyseBinsOnPath(InstructionSet path, const FrameBins& bins) { QUELO_DISPATCH(path, AnalyseBins, bins) }

void ResynthesiseBinsOnPath(InstructionSet path, const FrameBins& bins) {
  QUELO_DISPATCH(path, ResynthesiseBins, bins)
}

// Shifts the accumulator by a hop, so a repeated call would add the frame again, one hop late.
void OverlapAddOnPath(InstructionSet path, const OverlapAddition& frame) { QUELO_DISPATCH(path, OverlapAdd, frame) }

void Atan2OnPath(InstructionSet path, const double* y, const double* x, double* out, int64_t n) {
  QUELO_DISPATCH(path, Atan2Values, y, x, out, n)
}

void SinCosOnPath(InstructionSet path, const float* x, float* sine, float* cosine, int64_t n) {
  QUELO_DISPATCH(path, SinCosValues, x, sine, cosine, n)
}

#undef QUELO_DISPATCH

}  // namespace quelo
