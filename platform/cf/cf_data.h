// Byte blobs. CFDataCreate copies its bytes; a mutable data object grows as
// bytes are appended. The pointer from CFDataGetBytePtr stays owned by the
// object and is valid until the object changes or is freed.
#pragma once

#include "platform/cf/cf_base.h"

typedef const struct CFDataObject* CFDataRef;
typedef struct CFDataObject* CFMutableDataRef;

CFTypeID CFDataGetTypeID();

// A new immutable copy of `length` bytes (caller releases).
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
// A new empty mutable object (caller releases). `capacity` 0 means unbounded;
// a positive capacity is a hint only.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// Null for an empty object.
const UInt8* CFDataGetBytePtr(CFDataRef data);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
// Copies the bytes of `range`, which must lie inside the data.
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
