// RestoreState through the class-info property on dictionaries built from
// the fuzzer's bytes, then SaveState. Whatever a host or a preset file
// hands the unit, the restore answers with one of its own statuses, leaks
// no object, and leaves a state that saves, restores into the same unit
// and saves again unchanged.
#include <cstddef>
#include <cstdint>

#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_live_objects.h"
#include "platform/core_foundation.h"
#include "tests/au/base/test_host.h"
#include "tests/fuzz/class_info_builder.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

Component queloComponent = nullptr;

bool OpenNothing(const char*) { return false; }

bool IsRestoreStatus(OSStatus status) {
  return status == noErr || status == kAudioUnitErr_InvalidPropertyValue ||
         status == kAudioUnitErr_InvalidScope || status == kAudioUnitErr_InvalidParameter;
}

quelo::cf::Owned<CFPropertyListRef> Save(quelo::test::TestHost& host) {
  CFPropertyListRef state = nullptr;
  QUELO_FUZZ_REQUIRE(host.Get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, state) ==
                     noErr);
  QUELO_FUZZ_REQUIRE(state != nullptr && CFGetTypeID(state) == CFDictionaryGetTypeID());
  return quelo::cf::Owned<CFPropertyListRef>(state);
}

void RestoreThenSaveTwice(const uint8_t* data, size_t size) {
  quelo::test::TestHost host(queloComponent);
  QUELO_FUZZ_REQUIRE(host.OpenStatus() == noErr);
  quelo::fuzz::FuzzBytes bytes(data, size);
  const quelo::cf::Owned<CFDictionaryRef> state =
      quelo::fuzz::BuildClassInfo(bytes, quelo::kQueloDescription);
  const CFPropertyListRef offered = state.get();
  QUELO_FUZZ_REQUIRE(IsRestoreStatus(
      host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, offered)));

  const quelo::cf::Owned<CFPropertyListRef> saved = Save(host);
  const CFPropertyListRef again = saved.get();
  QUELO_FUZZ_REQUIRE(host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, again) ==
                     noErr);
  QUELO_FUZZ_REQUIRE(CFEqual(Save(host).get(), saved.get()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetWorkspaceUrlOpener(&OpenNothing);
  queloComponent = quelo::RegisterQuelo();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CFIndex liveBefore = quelo::cf::LiveObjectCount();
  RestoreThenSaveTwice(data, size);
  QUELO_FUZZ_REQUIRE(quelo::cf::LiveObjectCount() == liveBefore);
  return 0;
}
