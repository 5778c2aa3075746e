// The SSE2 path: two complex values per register in every stage. Part of
// every x86-64 build (SSE2 is the baseline there).
#include "fft/detail/path_kernels.h"

#if QUELO_X86_PATHS

#include "fft/detail/simd_sse2.h"
#include "fft/detail/vector_separation.h"
#include "fft/detail/vector_stages.h"

namespace quelo::fft_detail {
namespace {

struct Sse2Tag {};
struct Sse2 {
  using Pair = SsePair<Sse2Tag>;
  using Wide = SsePair<Sse2Tag>;
};

template <Direction kDirection, int kTwiddleStride, UpperHalf kUpper = UpperHalf::kRead>
void Transform(float* data, int64_t log2Size, const float* table, float firstLayerScale) {
  VectorTransformInPlace<Sse2, kDirection, kTwiddleStride, kUpper>(data, log2Size, table, firstLayerScale);
}

template <Direction kDirection>
void Separate(float* data, int64_t size, const float* table) {
  SeparateQuarterPairsVector<Sse2::Wide, kDirection>(data, size, table);
}

}  // namespace

const PathKernels kSse2Kernels = {
    Transform<Direction::kForward, 0>, Transform<Direction::kInverse, 0>,
    Transform<Direction::kInverse, 0, UpperHalf::kZero>,
    Transform<Direction::kForward, 1>, Transform<Direction::kInverse, 1>,
    Separate<Direction::kForward>,     Separate<Direction::kInverse>,
};

}  // namespace quelo::fft_detail

#endif  // QUELO_X86_PATHS
