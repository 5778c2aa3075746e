// An open that runs out of memory anywhere in the unit's construction.
#include <gtest/gtest.h>

#include "au/quelo/quelo_entry.h"
#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "tests/au/quelo/failing_allocator.h"
#include "tests/au/base/test_host.h"

namespace quelo::test {
namespace {

// Sends QueloEntry an open request again and again, making allocation 0 fail, then 1, and so on
// until an open succeeds. After each failure the instance must hold no storage and the count of
// live allocations must be back where it was. The instance belongs to a shell component, so the
// entry can be called on it repeatedly without the Component Manager opening a unit itself.
bool OpenNothing(const char*) { return false; }
OSStatus StoreNothing(ComponentParameters*, void*) { return noErr; }

TEST(QueloOpen, OutOfMemoryAnywhereReturnsMinus108StoresNothingAndFreesWhatWasBuilt) {
  SetWorkspaceUrlOpener(&OpenNothing);
  { TestHost warmUp{RegisterQuelo()}; }  // process-wide constants are made once

  // An instance to hand to the entry, from a component that keeps nothing.
  const ComponentDescription shell{FourCharCodeOf("aufx"), FourCharCodeOf("shel"),
                                   FourCharCodeOf("qTst"), 0, 0};
  ComponentInstance instance = nullptr;
  ASSERT_EQ(OpenAComponent(RegisterComponentEntry(shell, "Shell", &StoreNothing), &instance), noErr);

  int failures = 0;
  for (int64_t n = 0;; ++n) {
    ComponentParameters open{kComponentOpenSelect, 1, {ComponentArgumentWord(instance)}};
    const int64_t before = LiveAllocations();
    FailAllocationAfter(n);
    const OSStatus status = QueloEntry(&open, nullptr);
    StopFailingAllocations();
    if (status == noErr) break;
    ++failures;
    ASSERT_EQ(status, kAudio_MemFullError) << "allocation " << n;
    ASSERT_EQ(GetComponentInstanceStorage(instance), nullptr) << "allocation " << n;
    ASSERT_EQ(LiveAllocations(), before) << "allocation " << n << " left memory behind";
  }
  EXPECT_GT(failures, 3);
  // The last open stored a unit. The shell's own entry does nothing, so CloseComponent would not
  // destroy it; QueloEntry is asked to, and the stale pointer is cleared first.
  ComponentParameters close{kComponentCloseSelect, 1, {ComponentArgumentWord(instance)}};
  EXPECT_EQ(QueloEntry(&close, GetComponentInstanceStorage(instance)), noErr);
  SetComponentInstanceStorage(instance, nullptr);
  CloseComponent(instance);
  SetWorkspaceUrlOpener(nullptr);
}

}  // namespace
}  // namespace quelo::test
