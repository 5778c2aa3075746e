// Immutable dates: seconds since 1 January 2001 00:00:00 UTC.
#pragma once

#include "platform/cf/cf_base.h"

typedef double CFAbsoluteTime;
typedef const struct CFDateObject* CFDateRef;

CFTypeID CFDateGetTypeID();
// A new date (caller releases).
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);
