// The processor's fast frame path: the real transform of the windowed
// frame and the per-bin steps on the processor's instruction-set path
// (frame_kernels.h). Used by SpectralProcessor when UsesFastPath(); the
// suppression step between the two halves is the reference path's.
// Real-time safe.
#pragma once

#include <cstdint>

namespace quelo {

struct SpectralProcessor;

// Windows and transforms the frame, then analyses every bin: fills
// magnitude, transientMagnitude, binPhase, averageMagnitude and the true
// frequencies, as the reference analysis does.
void AnalyseFrameFast(SpectralProcessor& p);

// Rebuilds the bins from their magnitudes and phases, transforms them back
// and overlap-adds the frame into the output.
void ResynthesiseFrameFast(SpectralProcessor& p);

// The overlap-add shared by both paths (spectral_processor.cpp): output
// samples `stride` floats apart in the spectrum, scaled by `gain`.
void OverlapAdd(SpectralProcessor& p, int64_t stride, double gain);

}  // namespace quelo
