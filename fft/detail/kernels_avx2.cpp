// The AVX2 path: four complex values per register wherever a stage has
// four adjacent columns, two elsewhere. Only called when the processor has
// AVX2 (cpu/instruction_set.h).
//
// The shared scalar code is included before AVX2 is enabled, so the inline
// functions this unit shares with the others compile for the baseline; the
// vector templates come after it and are instantiated on a tag private to
// this unit. Fused multiply-add stays off: it would round differently.
#include "fft/detail/path_kernels.h"
#include "fft/detail/spectrum_separation.h"

#if QUELO_X86_PATHS

QUELO_BEGIN_AVX2

#include "fft/detail/simd_avx2.h"
#include "fft/detail/simd_sse2.h"
#include "fft/detail/vector_separation.h"
#include "fft/detail/vector_stages.h"

namespace quelo::fft_detail {
namespace {

struct Avx2Tag {};
struct Avx2 {
  using Pair = SsePair<Avx2Tag>;
  using Wide = AvxQuad<Avx2Tag>;
};

template <Direction kDirection, int kTwiddleStride, UpperHalf kUpper = UpperHalf::kRead>
void Transform(float* data, int64_t log2Size, const float* table, float firstLayerScale) {
  VectorTransformInPlace<Avx2, kDirection, kTwiddleStride, kUpper>(data, log2Size, table, firstLayerScale);
}

template <Direction kDirection>
void Separate(float* data, int64_t size, const float* table) {
  SeparateQuarterPairsVector<Avx2::Wide, kDirection>(data, size, table);
}

}  // namespace

const PathKernels kAvx2Kernels = {
    Transform<Direction::kForward, 0>, Transform<Direction::kInverse, 0>,
    Transform<Direction::kInverse, 0, UpperHalf::kZero>,
    Transform<Direction::kForward, 1>, Transform<Direction::kInverse, 1>,
    Separate<Direction::kForward>,     Separate<Direction::kInverse>,
};

}  // namespace quelo::fft_detail

QUELO_END_AVX2

#endif  // QUELO_X86_PATHS
