/*
 * Instantiates the generic component entry for Quelo under an unmangled C name.
 */
#include "au/quelo/quelo_entry.h"

#include "au/base/component_entry.h"
#include "au/quelo/quelo.h"

extern "C" OSStatus QueloEntry(ComponentParameters* params, void* storage) {
  return quelo::ComponentEntry<quelo::Quelo>(params, storage);
}
