/*
 * Reports which instruction-set paths can run here. One availability test combines the build
 * switch with the run-time processor check, and both the choice of the fastest path and the list
 * of usable ones go through it, so they agree with each other.
 */
#include "cpu/instruction_set.h"

namespace quelo {

bool InstructionSetIsAvailable(InstructionSet set) {
  switch (set) {
    case InstructionSet::kScalar:
      return true;
#if QUELO_X86_PATHS
    case InstructionSet::kSse2:
      return true;
    case InstructionSet::kAvx2:
      // Also false when the operating system does not save the wide registers.
      return __builtin_cpu_supports("avx2");
#endif
    // With the x86 paths compiled out, kSse2 and kAvx2 land here too, which leaves scalar as the
    // only answer.
    default:
      return false;
  }
}

InstructionSet FastestInstructionSet() {
  if (InstructionSetIsAvailable(InstructionSet::kAvx2)) return InstructionSet::kAvx2;
  if (InstructionSetIsAvailable(InstructionSet::kSse2)) return InstructionSet::kSse2;
  return InstructionSet::kScalar;
}

std::vector<InstructionSet> AvailableInstructionSets() {
  std::vector<InstructionSet> sets;
  for (const InstructionSet set : {InstructionSet::kScalar, InstructionSet::kSse2, InstructionSet::kAvx2}) {
    if (InstructionSetIsAvailable(set)) sets.push_back(set);
  }
  return sets;
}

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::kScalar:
      return "scalar";
    case InstructionSet::kSse2:
      return "sse2";
    case InstructionSet::kAvx2:
      return "avx2";
  }
  return "unknown";
}

}  // namespace quelo
