// The reference-counted object model shared by every CoreFoundation stand-in.
//
// Ownership follows the platform's rule: a function whose name contains
// Create or Copy hands the caller one reference, which the caller gives back
// with CFRelease; a Get function lends an object that stays owned by its
// container. CFRetain adds a reference. Constant objects (CFSTR strings,
// kCFBooleanTrue/False) ignore retain and release and are never freed.
// Reference counts are atomic; everything else about an object is guarded
// by nothing, so an object must not be mutated while another thread uses it.
#pragma once

#include "platform/cf/cf_base_types.h"

typedef const void* CFTypeRef;

// Allocators are accepted for signature compatibility; all objects come from
// the C++ heap, so the default allocator is simply null.
typedef const struct CFAllocatorObject* CFAllocatorRef;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

struct CFRange {
  CFIndex location;
  CFIndex length;
};
inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

// Returns `object`. A null object is a programming error; it is ignored.
CFTypeRef CFRetain(CFTypeRef object);
// Frees the object when its last reference goes. Null is ignored.
void CFRelease(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
// The current count; constant objects report a very large count.
CFIndex CFGetRetainCount(CFTypeRef object);
// Equality by content for strings, numbers, booleans, data, dates, arrays and
// dictionaries (deep); identity for anything else. Objects of different
// types are unequal, except that numbers compare by value across kinds.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
