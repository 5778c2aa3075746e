/*
 * Implements byte blobs as a reference-counted object that owns a byte vector. Immutable and
 * mutable data are the same object seen through const and non-const references, so creation from
 * bytes is simply an empty object plus one append.
 */
#include "platform/cf/cf_data.h"

#include <cstring>
#include <vector>

#include "platform/cf/cf_object.h"

struct CFDataObject : quelo::cf::Object {
  CFDataObject() : Object(quelo::cf::kDataTypeID) {}

  bool EqualsSameType(const Object& other) const override {
    return bytes == static_cast<const CFDataObject&>(other).bytes;
  }

  std::vector<UInt8> bytes;
};

CFTypeID CFDataGetTypeID() { return quelo::cf::kDataTypeID; }

CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length) {
  CFMutableDataRef data = CFDataCreateMutable(allocator, 0);
  // Null bytes or a length of zero or less make the append a no-op, so the caller still gets an
  // object, an empty one.
  CFDataAppendBytes(data, bytes, length);
  return data;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  auto* data = new CFDataObject;
  if (capacity > 0) data->bytes.reserve(static_cast<size_t>(capacity));
  return data;
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
  if (data == nullptr || bytes == nullptr || length <= 0) return;
  // Growth may move the storage, which invalidates pointers handed out earlier.
  data->bytes.insert(data->bytes.end(), bytes, bytes + length);
}

CFIndex CFDataGetLength(CFDataRef data) {
  return data == nullptr ? 0 : static_cast<CFIndex>(data->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
  // The explicit empty test matters because a vector with reserved capacity may return a non-null
  // data() while holding no bytes.
  return data == nullptr || data->bytes.empty() ? nullptr : data->bytes.data();
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) {
  return data == nullptr || data->bytes.empty() ? nullptr : data->bytes.data();
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer) {
  if (data == nullptr || buffer == nullptr || range.length <= 0) return;
  std::memcpy(buffer, data->bytes.data() + range.location, static_cast<size_t>(range.length));
}
