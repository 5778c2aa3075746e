// The instruction-set paths of the transform kernels.
//
// Contract
// - Every path computes every butterfly with the same single-precision
//   operations in the same order, so all paths give the same bits; the
//   scalar path is the reference the others are tested against.
// - kSse2 exists on every x86-64 build; kAvx2 on x86-64 builds when the
//   processor and the operating system support AVX2 (checked at run time).
//   Other machines have the scalar path only.
// - FastestFftPath is what ComplexFft, RealFft and their kernels use; it
//   allocates nothing and takes no lock, so the render thread may call it.
#pragma once

#include <vector>

namespace quelo {

enum class FftPath { kScalar, kSse2, kAvx2 };

bool FftPathIsAvailable(FftPath path);
FftPath FastestFftPath();
// The available paths, scalar first.
std::vector<FftPath> AvailableFftPaths();
const char* FftPathName(FftPath path);

}  // namespace quelo
