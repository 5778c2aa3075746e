// Whether this build carries the x86-64 vector paths (SSE2 always, AVX2
// selected at run time). Other machines build the scalar path alone, and
// -DQUELO_FFT_X86_PATHS=0 builds it alone anywhere.
#pragma once

#ifndef QUELO_FFT_X86_PATHS
#if defined(__x86_64__) && defined(__GNUC__)
#define QUELO_FFT_X86_PATHS 1
#else
#define QUELO_FFT_X86_PATHS 0
#endif
#endif
