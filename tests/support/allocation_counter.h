// Counts calls of the global operator new, and the bytes they ask for, in
// the test executable that links quelo_allocation_counter, so tests can
// prove a code path allocates nothing (or exactly what it claims).
#pragma once

#include <cstdint>

namespace quelo::test {

// Number of global operator new calls (all threads) since program start.
int64_t AllocationCount();
// Bytes those calls asked for, in total.
int64_t AllocatedBytes();

// Allocations made while `f` runs.
template <typename F>
int64_t AllocationsDuring(F&& f) {
  const int64_t before = AllocationCount();
  f();
  return AllocationCount() - before;
}

}  // namespace quelo::test
