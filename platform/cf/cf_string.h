// Immutable strings, held as UTF-8 text.
//
// CFSTR("text") yields a constant string: the same object for the same text
// throughout the process, safe to keep in a static, never freed, and
// unaffected by CFRetain/CFRelease (the caller never releases it).
#pragma once

#include "platform/cf/cf_base.h"

typedef const struct CFStringObject* CFStringRef;
typedef UInt32 CFStringEncoding;

inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

CFTypeID CFStringGetTypeID();

// The constant string for `cStr` (UTF-8). Use through CFSTR.
CFStringRef CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) CFStringMakeConstantString("" cStr "")

// A new string (caller releases), or null when `cStr` is null or is not
// valid text in `encoding` (ASCII: bytes below 0x80; UTF-8: well formed).
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding);

// Copies the text with its terminating zero into `buffer` of `bufferSize`
// bytes. False when it does not fit or cannot be expressed in `encoding`;
// the buffer then holds an empty string if it has room for one.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);

// The length in UTF-16 code units, as on the platform.
CFIndex CFStringGetLength(CFStringRef string);

// Bytes needed for `length` UTF-16 units in `encoding`, without the zero.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
