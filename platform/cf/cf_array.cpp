/*
 * Implements ordered arrays as a reference-counted object around a vector of untyped pointers. The
 * callbacks given at creation become an element policy, which then decides how values are retained
 * on append, released on destruction and compared. Both creation functions build the same object,
 * and the const reference type is what marks an array as immutable.
 */
#include "platform/cf/cf_array.h"

#include <vector>

#include "platform/cf/cf_callbacks.h"
#include "platform/cf/cf_object.h"

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, quelo::cf::RetainType, quelo::cf::ReleaseType, nullptr,
                                                quelo::cf::EqualType};

struct CFArrayObject : quelo::cf::Object {
  explicit CFArrayObject(const CFArrayCallBacks* callBacks) : Object(quelo::cf::kArrayTypeID) {
    // Without callbacks the policy keeps its null defaults, so values are stored as plain pointers
    // and nothing is retained or released.
    if (callBacks) policy = {callBacks->retain, callBacks->release, callBacks->equal};
  }
  ~CFArrayObject() override {
    for (const void* value : values) policy.Release(value);
  }

  bool EqualsSameType(const Object& other) const override {
    const auto& that = static_cast<const CFArrayObject&>(other);
    // Checking the sizes first keeps that.values[i] in range below. Order matters: {1, 2} and {2,
    // 1} are unequal.
    if (values.size() != that.values.size()) return false;
    for (size_t i = 0; i < values.size(); ++i) {
      if (!policy.Equal(values[i], that.values[i])) return false;
    }
    return true;
  }

  quelo::cf::ElementPolicy policy;
  std::vector<const void*> values;
};

CFTypeID CFArrayGetTypeID() { return quelo::cf::kArrayTypeID; }

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks) {
  CFMutableArrayRef array = CFArrayCreateMutable(allocator, count, callBacks);
  // A count of zero or less skips the loop and yields an empty array.
  for (CFIndex i = 0; i < count; ++i) CFArrayAppendValue(array, values[i]);
  return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks* callBacks) {
  auto* array = new CFArrayObject(callBacks);
  if (capacity > 0) array->values.reserve(static_cast<size_t>(capacity));
  return array;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
  if (array == nullptr) return;
  array->values.push_back(array->policy.Retain(value));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
  return array == nullptr ? 0 : static_cast<CFIndex>(array->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  if (array == nullptr || index < 0 || index >= CFArrayGetCount(array)) return nullptr;
  return array->values[static_cast<size_t>(index)];
}
