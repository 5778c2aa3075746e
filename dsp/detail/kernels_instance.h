// Defines the entries of path_kernels.h for one unit: include it once, in
// the unit of that instruction set, after defining QUELO_KERNELS_LANES (the
// lane type, instantiated on the unit's private tag UnitTag) and
// QUELO_KERNELS_SUFFIX.
#define QUELO_KERNELS_JOIN2(a, b) a##b
#define QUELO_KERNELS_JOIN(a, b) QUELO_KERNELS_JOIN2(a, b)
#define QUELO_KERNELS_NAME(name) QUELO_KERNELS_JOIN(name, QUELO_KERNELS_SUFFIX)

void QUELO_KERNELS_NAME(AnalyseBins)(const FrameBins& bins) {
  AnalyseBins<QUELO_KERNELS_LANES, UnitTag>(bins);
}
void QUELO_KERNELS_NAME(ResynthesiseBins)(const FrameBins& bins) {
  ResynthesiseBins<QUELO_KERNELS_LANES, UnitTag>(bins);
}
void QUELO_KERNELS_NAME(OverlapAdd)(const OverlapAddition& frame) {
  OverlapAddFrame<QUELO_KERNELS_LANES, UnitTag>(frame);
}
void QUELO_KERNELS_NAME(Atan2Values)(const double* y, const double* x, double* out, int64_t n) {
  Atan2Values<QUELO_KERNELS_LANES, UnitTag>(y, x, out, n);
}
void QUELO_KERNELS_NAME(SinCosValues)(const float* x, float* sine, float* cosine, int64_t n) {
  SinCosValues<QUELO_KERNELS_LANES, UnitTag>(x, sine, cosine, n);
}

#undef QUELO_KERNELS_NAME
#undef QUELO_KERNELS_JOIN
#undef QUELO_KERNELS_JOIN2
