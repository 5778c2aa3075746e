/*
 * Rethrows the exception being handled so that typed catch clauses can sort it into a status.
 */
#include "au/base/au_status.h"

#include <exception>
#include <new>

namespace quelo {

OSStatus StatusFromCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kAudio_MemFullError;
  } catch (OSStatus status) {
    return status;
  } catch (SInt16 status) {
    return status;
  } catch (...) {
    return -1;
  }
}

}  // namespace quelo
