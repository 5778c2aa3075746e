// The one function the component exports. The Component Manager calls it
// for every request on an instance: open (-1) constructs a Quelo and keeps
// it in the instance's storage; every other request goes to the base
// services' dispatch with the stored unit. Every failure comes back as the
// status: out of memory -108, a raised status as itself, anything else -1.
#pragma once

#include "platform/component_manager.h"

extern "C" OSStatus QueloEntry(ComponentParameters* params, void* storage);
