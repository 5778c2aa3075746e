// How the base services and the effect report failures: a status code
// raised as a signed 32-bit integer (OSStatus), which the component entry
// and the direct entry points turn back into the returned status.
#pragma once

#include "platform/audio_unit_status.h"

namespace quelo {

[[noreturn]] inline void ThrowStatus(OSStatus status) { throw status; }

inline void ThrowIfError(OSStatus status) {
  if (status != noErr) ThrowStatus(status);
}

// The status for the exception being handled; call only inside a catch
// block. Out of memory: -108; an OSStatus: itself; a 16-bit integer: its
// value widened with its sign; anything else: -1.
OSStatus StatusFromCurrentException() noexcept;

}  // namespace quelo
