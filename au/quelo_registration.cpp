/*
 * Ties the codes and display name to QueloEntry when called.
 */
#include "au/quelo_registration.h"

#include "au/quelo_entry.h"

namespace quelo {

Component RegisterQuelo() {
  return RegisterComponentEntry(kQueloDescription, kQueloDisplayName, &QueloEntry);
}

}  // namespace quelo
