// Immutable numbers: integers up to 64 bits and floating-point values.
#pragma once

#include "platform/cf/cf_base.h"

typedef const struct CFNumberObject* CFNumberRef;

typedef CFIndex CFNumberType;
enum : CFNumberType {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
};

CFTypeID CFNumberGetTypeID();

// A new number (caller releases) from the value of kind `type` at
// `valuePtr`; null for an unknown kind or a null pointer.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void* valuePtr);

// Writes the value converted to kind `type` (floating point to integer
// truncates toward zero; integers wrap to the target width). Returns true
// when the conversion is exact, false when it lost anything or the kind is
// unknown, as on the platform.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr);

// The kind the number holds: kCFNumberSInt8/16/32/64Type or
// kCFNumberFloat32/64Type.
CFNumberType CFNumberGetType(CFNumberRef number);
Boolean CFNumberIsFloatType(CFNumberRef number);
