/*
 * Keeps a ring exactly as long as the delay: each sample takes the slot written one lap earlier,
 * then refills it.
 */
#include "lv2/delay_line.h"

#include <algorithm>
#include <cmath>

namespace quelo::lv2 {

DelayLine::DelayLine(int64_t length) : ring_(static_cast<size_t>(length), 0.0f) {}

void DelayLine::Process(uint32_t frames, const float* input, float* output) noexcept {
  for (uint32_t t = 0; t < frames; ++t) {
    // Read before output[t] is written, since both may be one array.
    const float sample = input[t];
    output[t] = ring_[position_];
    ring_[position_] = std::isfinite(sample) ? sample : 0.0f;
    if (++position_ == ring_.size()) position_ = 0;
  }
}

void DelayLine::Reset() noexcept {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  position_ = 0;
}

}  // namespace quelo::lv2
