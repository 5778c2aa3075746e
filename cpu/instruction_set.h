// The instruction-set paths that the transforms (fft/) and the processor's
// frame steps (dsp/) choose between, and the one build switch behind them.
//
// Contract
// - kScalar exists everywhere and is the reference each vector path is
//   tested against; what a path promises beside it (the same bits for the
//   transforms, closeness for the frame steps) its user's header states.
// - kSse2 exists on every x86-64 build; kAvx2 on x86-64 builds when the
//   processor and the operating system support AVX2 (checked at run time).
//   Other machines, and builds with -DQUELO_X86_PATHS=0, have the scalar
//   path only.
// - The queries allocate nothing and take no lock (AvailableInstructionSets
//   aside, which builds its list), so the render thread may call them.
// - QUELO_BEGIN_AVX2 ... QUELO_END_AVX2 enclose the code of a unit compiled
//   for AVX2 (inside #if QUELO_X86_PATHS); the unit's functions may run
//   only when InstructionSetIsAvailable(kAvx2). Fused multiply-add stays
//   off there as everywhere (-ffp-contract=off), so AVX2 code rounds as
//   the other paths do.
#pragma once

#include <vector>

#ifndef QUELO_X86_PATHS
#if defined(__x86_64__) && defined(__GNUC__)
#define QUELO_X86_PATHS 1
#else
#define QUELO_X86_PATHS 0
#endif
#endif

// clang ignores the GCC target pragma and has its own.
#if defined(__clang__)
#define QUELO_BEGIN_AVX2 _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUELO_END_AVX2 _Pragma("clang attribute pop")
#else
#define QUELO_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUELO_END_AVX2 _Pragma("GCC pop_options")
#endif

namespace quelo {

enum class InstructionSet { kScalar, kSse2, kAvx2 };

bool InstructionSetIsAvailable(InstructionSet set);
// The fastest available: what the transforms and the processor run on.
InstructionSet FastestInstructionSet();
// The available ones, scalar first.
std::vector<InstructionSet> AvailableInstructionSets();
const char* InstructionSetName(InstructionSet set);

}  // namespace quelo
