// Internal to the CoreFoundation stand-ins: the element policy of a
// container (retain, release, compare), taken from its callbacks.
#pragma once

#include "platform/cf/cf_base.h"

namespace quelo::cf {

typedef const void* (*RetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*ReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef Boolean (*EqualCallBack)(const void* a, const void* b);

struct ElementPolicy {
  RetainCallBack retain = nullptr;
  ReleaseCallBack release = nullptr;
  EqualCallBack equal = nullptr;

  const void* Retain(const void* value) const { return retain ? retain(nullptr, value) : value; }
  void Release(const void* value) const {
    if (release) release(nullptr, value);
  }
  bool Equal(const void* a, const void* b) const { return equal ? equal(a, b) != 0 : a == b; }
};

// The callbacks of the kCFType* callback sets.
const void* RetainType(CFAllocatorRef allocator, const void* value);
void ReleaseType(CFAllocatorRef allocator, const void* value);
Boolean EqualType(const void* a, const void* b);

}  // namespace quelo::cf
