// Replaces the global operator new of the test executable that links it,
// so a test can make the n-th allocation from now fail with std::bad_alloc
// and check that nothing allocated before it is left behind.
#pragma once

#include <cstdint>

namespace quelo::test {

// Allocations 0 ... n-1 from now succeed, allocation n fails; then all
// succeed again.
void FailAllocationAfter(int64_t n);
void StopFailingAllocations();
// Allocations not yet freed, counted since program start.
int64_t LiveAllocations();

}  // namespace quelo::test
