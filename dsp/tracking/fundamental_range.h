// The drone's fundamental, the one setting both methods share: its default
// and the range the processor accepts. Here, below the processor, since the
// tracking stage sizes its search and its harmonics by the range;
// suppression_method.h gives them to the processor and its hosts.
#pragma once

#include <cmath>

namespace quelo {

// The drone's fundamental, in Hz: default and allowed range.
inline constexpr float kDefaultFundamental = 236.5f;
inline constexpr float kLowestFundamental = 40.0f;
inline constexpr float kHighestFundamental = 1000.0f;

// A fundamental the processor can use: clamped to the range; NaN gives the
// default.
inline float UsableFundamental(float hz) {
  if (std::isnan(hz)) return kDefaultFundamental;
  return hz < kLowestFundamental ? kLowestFundamental : (hz > kHighestFundamental ? kHighestFundamental : hz);
}

}  // namespace quelo
