/*
 * Defines the portable scalar kernel table and maps an instruction-set path to its table of
 * function pointers.
 */
#include "fft/detail/path_kernels.h"

#include "fft/detail/spectrum_separation.h"

namespace quelo::fft_detail {

// Entries bind to the PathKernels fields by position; forward and inverse share a pointer type, so
// a swapped pair would still compile.
const PathKernels kScalarKernels = {
    TransformInPlace<Direction::kForward, 0>,   TransformInPlace<Direction::kInverse, 0>,
    TransformInPlace<Direction::kInverse, 0, UpperHalf::kZero>,
    TransformInPlace<Direction::kForward, 1>,   TransformInPlace<Direction::kInverse, 1>,
    SeparateQuarterPairs<Direction::kForward>, SeparateQuarterPairs<Direction::kInverse>,
};

const PathKernels& KernelsOf(InstructionSet path) {
  // Must precede the switch: calling AVX2 kernels on a processor without AVX2 would fault.
  if (!InstructionSetIsAvailable(path)) return kScalarKernels;
  switch (path) {
#if QUELO_X86_PATHS
    case InstructionSet::kSse2:
      return kSse2Kernels;
    case InstructionSet::kAvx2:
      return kAvx2Kernels;
#endif
    default:
      return kScalarKernels;
  }
}

}  // namespace quelo::fft_detail
