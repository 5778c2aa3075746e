#include "platform/cf/cf_object.h"

#include <limits>

#include "platform/cf/cf_live_objects.h"

namespace quelo::cf {
namespace {

std::atomic<CFIndex> liveObjects{0};

}  // namespace

Object::Object(CFTypeID id, bool constant) : typeID(id), isConstant(constant) {
  if (!isConstant) liveObjects.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object() {
  if (!isConstant) liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

CFIndex LiveObjectCount() { return liveObjects.load(std::memory_order_relaxed); }

}  // namespace quelo::cf

using quelo::cf::AsObject;
using quelo::cf::Object;

CFTypeRef CFRetain(CFTypeRef ref) {
  if (ref == nullptr) return nullptr;
  const Object* object = AsObject(ref);
  if (!object->isConstant) const_cast<Object*>(object)->retainCount.fetch_add(1, std::memory_order_relaxed);
  return ref;
}

void CFRelease(CFTypeRef ref) {
  if (ref == nullptr) return;
  Object* object = const_cast<Object*>(AsObject(ref));
  if (object->isConstant) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release order makes what other threads did before their releases visible to the
  // delete.
  if (object->retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFTypeID CFGetTypeID(CFTypeRef ref) { return ref == nullptr ? 0 : AsObject(ref)->typeID; }

CFIndex CFGetRetainCount(CFTypeRef ref) {
  if (ref == nullptr) return 0;
  const Object* object = AsObject(ref);
  if (object->isConstant) return std::numeric_limits<CFIndex>::max();
  return object->retainCount.load(std::memory_order_relaxed);
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const Object& left = *AsObject(a);
  const Object& right = *AsObject(b);
  // Implementations may cast the other object unchecked, as CFStringObject does, so the type ids
  // must agree first.
  if (left.typeID != right.typeID) return false;
  return left.EqualsSameType(right);
}
