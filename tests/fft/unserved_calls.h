// Calls a plan cannot serve (empty plan, rejected size, a size other than
// the planned one): the data and the memory around it must stay as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "tests/fft/reference_dft.h"

namespace quelo::testing {

enum class PlanCall { kForward, kInverse };

struct UnservedCall {
  const char* name;
  int32_t plannedSize;  // 0: empty plan
  PlanCall call;
  int32_t n;
};

template <typename Plan>
void ExpectUnservedCallsLeaveDataUnchanged(std::initializer_list<UnservedCall> cases, uint32_t seed) {
  for (const UnservedCall& c : cases) {
    Plan fft;
    if (c.plannedSize != 0) fft.SetSize(c.plannedSize);
    // 32 guard floats on either side of what the call may touch.
    const int64_t floats = 2 * std::abs(static_cast<int64_t>(c.n)) + 64;
    const std::vector<float> before = RandomFloats(floats, seed);
    std::vector<float> data = before;
    float* start = data.data() + 32;
    if (c.call == PlanCall::kForward) {
      fft.Forward(start, c.n);
    } else {
      fft.Inverse(start, c.n);
    }
    EXPECT_FALSE(c.call == PlanCall::kForward && fft.IsPlanned()) << c.name;
    EXPECT_EQ(data, before) << c.name;
  }
}

}  // namespace quelo::testing
