// Internal to the CoreFoundation stand-ins: the common header of every
// object. Not included by users of the stand-ins.
#pragma once

#include <atomic>

#include "platform/cf/cf_base.h"

namespace quelo::cf {

// Type ids are fixed so that they read the same in every run.
enum TypeID : CFTypeID {
  kStringTypeID = 7,
  kBooleanTypeID = 21,
  kNumberTypeID = 22,
  kDataTypeID = 20,
  kArrayTypeID = 19,
  kDictionaryTypeID = 18,
  kDateTypeID = 42,
};

struct Object {
  explicit Object(CFTypeID typeID, bool isConstant = false);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Called only with an object of the same type id.
  virtual bool EqualsSameType(const Object& other) const = 0;

  const CFTypeID typeID;
  const bool isConstant;
  std::atomic<CFIndex> retainCount{1};
};

inline const Object* AsObject(CFTypeRef ref) { return static_cast<const Object*>(ref); }

}  // namespace quelo::cf
