// The component entry driven by sequences of well-formed host calls (see
// entry_driver.h): no crash, no undocumented status, no leak.
#include <cstddef>
#include <cstdint>

#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_live_objects.h"
#include "tests/fuzz/entry_driver.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int kMaxCalls = 256;
Component queloComponent = nullptr;

bool OpenNothing(const char*) { return false; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetWorkspaceUrlOpener(&OpenNothing);
  queloComponent = quelo::RegisterQuelo();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CFIndex liveBefore = quelo::cf::LiveObjectCount();
  {
    quelo::fuzz::FuzzBytes bytes(data, size);
    quelo::fuzz::EntryDriver driver(queloComponent);
    for (int call = 0; call < kMaxCalls && !bytes.Empty(); ++call) driver.Step(bytes);
  }
  QUELO_FUZZ_REQUIRE(quelo::cf::LiveObjectCount() == liveBefore);
  return 0;
}
