/*
 * Routes the replaced global operators through one Allocate and one Free, which share a live count
 * and a countdown to failure.
 */
#include "tests/au/quelo/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> live{0};
std::atomic<int64_t> untilFailure{-1};

void* Allocate(std::size_t size) {
  // A negative count means no failure is due. With 2 set, two calls see 2 and 1 and pass; the
  // third sees 0, throws and leaves -1.
  if (untilFailure.load() >= 0 && untilFailure.fetch_sub(1) == 0) throw std::bad_alloc();
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  live.fetch_add(1);
  return p;
}

void Free(void* p) {
  if (!p) return;
  live.fetch_sub(1);
  std::free(p);
}
}  // namespace

namespace quelo::test {
void FailAllocationAfter(int64_t n) { untilFailure.store(n); }
void StopFailingAllocations() { untilFailure.store(-1); }
int64_t LiveAllocations() { return live.load(); }
}  // namespace quelo::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
