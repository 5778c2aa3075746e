/*
 * Pins the order of the list of instruction sets, scalar first and fastest last, with the scalar
 * one alone where the x86 paths are not built, and prints the list so that a log shows the
 * machine's paths.
 */
#include "cpu/instruction_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace quelo::test {
namespace {

TEST(InstructionSets, ReportTheScalarOneAndTheFastestAsAvailable) {
  const std::vector<InstructionSet> sets = AvailableInstructionSets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), InstructionSet::kScalar);
  EXPECT_TRUE(InstructionSetIsAvailable(FastestInstructionSet()));
  EXPECT_EQ(FastestInstructionSet(), sets.back());
#if QUELO_X86_PATHS
  EXPECT_TRUE(InstructionSetIsAvailable(InstructionSet::kSse2));
#else
  EXPECT_EQ(sets.size(), 1u);
#endif
  for (const InstructionSet set : sets) std::printf("available: %s\n", InstructionSetName(set));
}

}  // namespace
}  // namespace quelo::test
