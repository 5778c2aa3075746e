/*
 * Forwards C-linkage component calls, storage included, to the ComponentEntry template.
 */
#include "au/quelo_entry.h"

#include "au/component_entry.h"
#include "au/quelo.h"

extern "C" OSStatus QueloEntry(ComponentParameters* params, void* storage) {
  return quelo::ComponentEntry<quelo::Quelo>(params, storage);
}
