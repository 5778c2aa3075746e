/*
 * Adapts CFRetain, CFRelease and CFEqual to the container callback signatures, ignoring the
 * allocator that containers pass.
 */
#include "platform/cf/cf_callbacks.h"

namespace quelo::cf {

const void* RetainType(CFAllocatorRef, const void* value) { return CFRetain(value); }

void ReleaseType(CFAllocatorRef, const void* value) { CFRelease(value); }

Boolean EqualType(const void* a, const void* b) { return CFEqual(a, b); }

}  // namespace quelo::cf
