#include "cpu/instruction_set.h"

#include "cpu/x86_paths.h"

namespace quelo {

bool FftPathIsAvailable(FftPath path) {
  switch (path) {
    case FftPath::kScalar:
      return true;
#if QUELO_FFT_X86_PATHS
    case FftPath::kSse2:
      return true;
    case FftPath::kAvx2:
      // Also false when the operating system does not save the wide registers.
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

FftPath FastestFftPath() {
  if (FftPathIsAvailable(FftPath::kAvx2)) return FftPath::kAvx2;
  if (FftPathIsAvailable(FftPath::kSse2)) return FftPath::kSse2;
  return FftPath::kScalar;
}

std::vector<FftPath> AvailableFftPaths() {
  std::vector<FftPath> paths;
  for (const FftPath path : {FftPath::kScalar, FftPath::kSse2, FftPath::kAvx2}) {
    if (FftPathIsAvailable(path)) paths.push_back(path);
  }
  return paths;
}

const char* FftPathName(FftPath path) {
  switch (path) {
    case FftPath::kScalar:
      return "scalar";
    case FftPath::kSse2:
      return "sse2";
    case FftPath::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace quelo
