/*
 * Registers the effect's codes, display name and entry point as one component.
 */
#include "au/quelo/quelo_registration.h"

#include "au/quelo/quelo_entry.h"

namespace quelo {

Component RegisterQuelo() {
  return RegisterComponentEntry(kQueloDescription, kQueloDisplayName, &QueloEntry);
}

}  // namespace quelo
