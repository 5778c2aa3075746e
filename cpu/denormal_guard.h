// Flushes denormal floats to zero on this thread for the guard's lifetime
// and restores the caller's mode afterwards: denormals arising in the
// spectral processor's decaying sums would otherwise cost a hundred times
// the work of normal numbers. SpectralProcessor::Process holds one for
// every call, so each host gets it; the base services' render holds one
// for any effect. Real-time safe (two register writes).
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quelo {

class DenormalGuard {
 public:
  DenormalGuard() : saved(Read()) { Write(saved | kFlushBits); }
  ~DenormalGuard() { Write(saved); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

#if defined(__SSE__) || defined(__x86_64__)
  // MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
  static constexpr uint64_t kFlushBits = 0x8040;
  static uint64_t Read() { return _mm_getcsr(); }
  static void Write(uint64_t mode) { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
  // FPCR: flush-to-zero (bit 24).
  static constexpr uint64_t kFlushBits = uint64_t{1} << 24;
  static uint64_t Read() {
    uint64_t mode;
    asm volatile("mrs %0, fpcr" : "=r"(mode));
    return mode;
  }
  static void Write(uint64_t mode) { asm volatile("msr fpcr, %0" : : "r"(mode)); }
#else
  // No known control register: denormals are left as they are.
  static constexpr uint64_t kFlushBits = 0;
  static uint64_t Read() { return 0; }
  static void Write(uint64_t) {}
#endif

 private:
  uint64_t saved;
};

}  // namespace quelo
