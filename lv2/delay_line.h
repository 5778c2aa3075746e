// A fixed delay for the dry signal, so that the unprocessed input lines up
// with the processor's output (which trails the input by the frame size).
//
// Contract
// - The constructor allocates `length` samples (length >= 1); it is the only
//   call that allocates (std::bad_alloc propagates).
// - Process writes output[t] = input[t - length], the samples before the
//   first input (or the last Reset) being zero. NaN and infinities enter as
//   zero, so a bypassed or mixed signal never carries them. `input` and
//   `output` may be the same array. Real-time safe: no allocation, no lock,
//   no system call, no exception.
// - Reset returns the delay to silence (real-time safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelo::lv2 {

class DelayLine {
 public:
  explicit DelayLine(int64_t length);

  // Bytes the constructor allocates for `length` samples.
  static constexpr int64_t MemoryBytes(int64_t length) { return length * int64_t{sizeof(float)}; }

  void Process(uint32_t frames, const float* input, float* output) noexcept;
  void Reset() noexcept;

 private:
  std::vector<float> ring_;
  size_t position_ = 0;  // the oldest sample, read and replaced next
};

}  // namespace quelo::lv2
