// Calls a plan cannot serve (an empty plan, or one made for a size outside
// its range): the data and the memory around it must stay as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "tests/fft/reference_dft.h"

namespace quelo::test {

enum class PlanCall { kForward, kInverse };

struct UnservedCall {
  const char* name;
  int32_t plannedSize;  // 0: a default-constructed plan
  PlanCall call;
};

template <typename Plan>
void ExpectUnservedCallsLeaveDataUnchanged(std::initializer_list<UnservedCall> cases, uint32_t seed) {
  for (const UnservedCall& c : cases) {
    const Plan fft = c.plannedSize == 0 ? Plan() : Plan(c.plannedSize);
    EXPECT_FALSE(fft.IsPlanned()) << c.name;
    EXPECT_EQ(fft.Size(), 0) << c.name;
    // 32 guard floats on either side of what a call for the size would touch.
    const int64_t floats = 2 * std::abs(static_cast<int64_t>(c.plannedSize)) + 64;
    const std::vector<float> before = RandomFloats(floats, seed);
    std::vector<float> data = before;
    float* start = data.data() + 32;
    if (c.call == PlanCall::kForward) {
      fft.Forward(start);
    } else {
      fft.Inverse(start);
    }
    EXPECT_EQ(data, before) << c.name;
  }
}

}  // namespace quelo::test
