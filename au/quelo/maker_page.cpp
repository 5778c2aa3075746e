#include "au/quelo/maker_page.h"

#include "platform/app_kit.h"

#ifndef QUELO_MAKER_URL
#define QUELO_MAKER_URL ""
#endif

namespace quelo {

const char* MakerPageAddress() { return QUELO_MAKER_URL; }

void OpenMakerPage(const char* address) {
  // The host may not be an application of its own.
  NSApplicationLoad();
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  try {
    NSURL* page = NSURL::URLWithString(address);
    NSWorkspace::sharedWorkspace()->openURL(page);
  } catch (...) {
    pool->release();
    throw;
  }
  pool->release();
}

}  // namespace quelo
