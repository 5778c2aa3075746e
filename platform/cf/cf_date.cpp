/*
 * Implements dates as reference-counted objects holding one constant double, compared by exact
 * value with no tolerance.
 */
#include "platform/cf/cf_date.h"

#include "platform/cf/cf_object.h"

struct CFDateObject : quelo::cf::Object {
  explicit CFDateObject(CFAbsoluteTime t) : Object(quelo::cf::kDateTypeID), at(t) {}

  bool EqualsSameType(const Object& other) const override {
    return at == static_cast<const CFDateObject&>(other).at;
  }

  const CFAbsoluteTime at;
};

CFTypeID CFDateGetTypeID() { return quelo::cf::kDateTypeID; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new CFDateObject(at); }

// A null date gives 0.0, which is also a valid date, so callers must test for null themselves.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) { return date == nullptr ? 0.0 : date->at; }
