/*
 * Implements immutable numbers that hold either a 64-bit integer or a double, plus the kind they
 * were created with. KindOf reduces the requested type to a fixed-width kind, which steers both
 * directions: creation widens the caller's bytes into the object, and reading converts the stored
 * value back to the requested width while tracking loss. Raw values are moved with memcpy, so the
 * caller's pointers need no particular alignment.
 */
#include "platform/cf/cf_number.h"

#include <cmath>
#include <cstring>

#include "platform/cf/cf_object.h"

namespace {

// The width and nature of a number kind, after resolving the C-type aliases.
struct Kind {
  // Zero can serve as the unknown marker because the declared number types start at 1.
  CFNumberType canonical;  // 0 when unknown
  bool isFloat;
  size_t bytes;
};

Kind KindOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return {kCFNumberSInt8Type, false, 1};
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return {kCFNumberSInt16Type, false, 2};
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return {kCFNumberSInt32Type, false, 4};
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
      return {kCFNumberSInt64Type, false, 8};
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
      // The width of long depends on the platform: with 8 bytes these two types resolve to SInt64,
      // otherwise to SInt32.
      return {sizeof(long) == 8 ? kCFNumberSInt64Type : kCFNumberSInt32Type, false, sizeof(long)};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return {kCFNumberFloat32Type, true, 4};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      return {kCFNumberFloat64Type, true, 8};
    default:
      return {0, false, 0};
  }
}

// Returning the narrow signed value as int64_t extends its sign, so the single byte 0xFF reads as
// -1, not 255. Any width other than 1, 2 or 4 is read as 8 bytes, so callers must pass a width
// from KindOf.
int64_t ReadInteger(const void* p, size_t bytes) {
  switch (bytes) {
    case 1: {
      int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// Stores the low `bytes` of `value`; true when nothing was cut off.
bool WriteInteger(int64_t value, void* p, size_t bytes) {
  switch (bytes) {
    case 1: {
      auto v = static_cast<int8_t>(value);
      std::memcpy(p, &v, 1);
      // Comparing after widening back reveals lost bits: 300 stored in one byte becomes 44, which
      // differs from 300, so the result is false although the byte has been written.
      return v == value;
    }
    case 2: {
      auto v = static_cast<int16_t>(value);
      std::memcpy(p, &v, 2);
      return v == value;
    }
    case 4: {
      auto v = static_cast<int32_t>(value);
      std::memcpy(p, &v, 4);
      return v == value;
    }
    default:
      std::memcpy(p, &value, 8);
      return true;
  }
}

// Truncation toward zero that saturates instead of overflowing.
int64_t TruncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  // As a double this literal rounds up to 2 to the 63rd, the first value too large for int64_t.
  // The test must therefore include equality, because casting an out-of-range double is undefined.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

}  // namespace

struct CFNumberObject : quelo::cf::Object {
  CFNumberObject(CFNumberType kind, int64_t i, double f)
      : Object(quelo::cf::kNumberTypeID), canonicalType(kind), integer(i), real(f) {}

  bool IsFloat() const {
    return canonicalType == kCFNumberFloat32Type || canonicalType == kCFNumberFloat64Type;
  }

  bool EqualsSameType(const Object& other) const override {
    const auto& that = static_cast<const CFNumberObject&>(other);
    // Two integers are compared as integers because doubles cannot tell all large values apart:
    // 9007199254740992 and 9007199254740993 would become equal. Once either side is a float both
    // are compared as doubles, so 2 equals 2.0.
    if (!IsFloat() && !that.IsFloat()) return integer == that.integer;
    const double left = IsFloat() ? real : static_cast<double>(integer);
    const double right = that.IsFloat() ? that.real : static_cast<double>(that.integer);
    return left == right;
  }

  // Aliases are already resolved here: a number created as kCFNumberIntType (9) reports
  // kCFNumberSInt32Type (3).
  const CFNumberType canonicalType;
  const int64_t integer;  // valid when not a float kind
  const double real;      // valid for float kinds
};

CFTypeID CFNumberGetTypeID() { return quelo::cf::kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr) {
  const Kind kind = KindOf(type);
  if (kind.canonical == 0 || valuePtr == nullptr) return nullptr;
  if (!kind.isFloat) return new CFNumberObject(kind.canonical, ReadInteger(valuePtr, kind.bytes), 0.0);
  double value;
  if (kind.bytes == 4) {
    float f;
    std::memcpy(&f, valuePtr, 4);
    // Widening a float to double is exact, so one field serves both float kinds and a Float32
    // number reads back unchanged as a float.
    value = f;
  } else {
    std::memcpy(&value, valuePtr, 8);
  }
  return new CFNumberObject(kind.canonical, 0, value);
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr) {
  const Kind kind = KindOf(type);
  if (number == nullptr || kind.canonical == 0 || valuePtr == nullptr) return false;
  if (kind.isFloat) {
    const double value = number->IsFloat() ? number->real : static_cast<double>(number->integer);
    const bool exactFromInteger = number->IsFloat() || TruncateToInteger(value) == number->integer;
    if (kind.bytes == 8) {
      std::memcpy(valuePtr, &value, 8);
      return exactFromInteger;
    }
    const float narrowed = static_cast<float>(value);
    std::memcpy(valuePtr, &narrowed, 4);
    // NaN never equals itself, so it needs its own test to count as exact. Otherwise the narrowed
    // value must widen back to the same double: 0.5 does, while the double 0.1 does not and
    // returns false, with the nearest float already stored.
    return exactFromInteger && (std::isnan(value) || static_cast<double>(narrowed) == value);
  }
  if (number->IsFloat()) {
    const int64_t truncated = TruncateToInteger(number->real);
    const bool whole = static_cast<double>(truncated) == number->real;
    // The write must stand first in the condition so that it happens even for fractional numbers:
    // 2.5 read as SInt32 stores 2 and returns false.
    return WriteInteger(truncated, valuePtr, kind.bytes) && whole;
  }
  return WriteInteger(number->integer, valuePtr, kind.bytes);
}

CFNumberType CFNumberGetType(CFNumberRef number) { return number == nullptr ? 0 : number->canonicalType; }

Boolean CFNumberIsFloatType(CFNumberRef number) { return number != nullptr && number->IsFloat(); }
