// The preset-file reader on arbitrary bytes, XML or binary property lists.
// A read either fails with a message and creates nothing, or gives a
// dictionary that the unit can be offered, that writes as a preset file
// (unless a date lies beyond what the file holds) and that reads back from
// it; no object is ever left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_live_objects.h"
#include "platform/cf/cf_owned.h"
#include "state/preset_file.h"
#include "tests/au/base/test_host.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

Component queloComponent = nullptr;
std::string writtenPath;

bool OpenNothing(const char*) { return false; }

void OfferToTheUnit(CFDictionaryRef state) {
  quelo::test::TestHost host(queloComponent);
  QUELO_FUZZ_REQUIRE(host.OpenStatus() == noErr);
  const CFPropertyListRef offered = state;
  const OSStatus status = host.Set(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, offered);
  QUELO_FUZZ_REQUIRE(status == noErr || status == kAudioUnitErr_InvalidPropertyValue ||
                     status == kAudioUnitErr_InvalidScope ||
                     status == kAudioUnitErr_InvalidParameter);
}

// Only a date too far out for the file's count of seconds can be refused.
void WriteAndReadBack(CFDictionaryRef state) {
  const quelo::PresetFileStatus written = quelo::WritePresetFile(writtenPath, state);
  if (!written.ok()) {
    QUELO_FUZZ_REQUIRE(written.message.find("date outside") != std::string::npos);
    return;
  }
  CFDictionaryRef reread = nullptr;
  QUELO_FUZZ_REQUIRE(quelo::ReadPresetFile(writtenPath, &reread).ok());
  QUELO_FUZZ_REQUIRE(reread != nullptr);
  CFRelease(reread);
  unlink(writtenPath.c_str());
}

void ReadBytes(const uint8_t* data, size_t size) {
  CFDictionaryRef state = nullptr;
  const quelo::PresetFileStatus status = quelo::ParsePresetBytes(
      std::string(reinterpret_cast<const char*>(data), size), "fuzz input", &state);
  if (!status.ok()) {
    QUELO_FUZZ_REQUIRE(state == nullptr && !status.message.empty());
    return;
  }
  const quelo::cf::Owned<CFDictionaryRef> owned(state);
  QUELO_FUZZ_REQUIRE(state != nullptr && CFGetTypeID(state) == CFDictionaryGetTypeID());
  OfferToTheUnit(state);
  WriteAndReadBack(state);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetWorkspaceUrlOpener(&OpenNothing);
  queloComponent = quelo::RegisterQuelo();
  writtenPath = "/tmp/quelo-preset-fuzz-" + std::to_string(getpid()) + ".aupreset";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CFIndex liveBefore = quelo::cf::LiveObjectCount();
  ReadBytes(data, size);
  QUELO_FUZZ_REQUIRE(quelo::cf::LiveObjectCount() == liveBefore);
  return 0;
}
