/*
 * Turns a stream of fuzz bytes into CoreFoundation objects, each handed to the caller as an owned
 * reference. BuildAnyValue draws a kind and, for arrays and dictionaries, recurses through their
 * builders with depth + 1 until the nesting limit leaves scalars only. Containers are created with
 * the CFType callbacks and so retain what is put in, which lets the builders drop their own
 * reference right after inserting.
 */
#include "tests/fuzz/cf_value_builder.h"

#include <vector>

namespace quelo::fuzz {
namespace {

// BuildAnyValue draws below kArray at the nesting limit and below kCount otherwise, so scalar
// kinds must stay ahead of kArray and containers behind it.
enum class Kind { kSInt32, kSInt64, kFloat32, kFloat64, kString, kData, kBoolean, kDate, kArray,
                  kDictionary, kCount };

// T must be the C type that `type` names, since CFNumberCreate reads the value through an untyped
// pointer.
template <typename T>
cf::Owned<CFTypeRef> Number(CFNumberType type, T value) {
  return cf::Owned<CFTypeRef>(CFNumberCreate(kCFAllocatorDefault, type, &value));
}

cf::Owned<CFTypeRef> BuildData(FuzzBytes& bytes) {
  // Mostly short blobs, sometimes long ones (zeros past the input's end).
  const size_t length = bytes.Byte() == 0xFF ? bytes.Word16() : bytes.Byte();
  std::vector<UInt8> content(length);
  bytes.Fill(content.data(), content.size());
  return cf::Owned<CFTypeRef>(
      CFDataCreate(kCFAllocatorDefault, content.data(), static_cast<CFIndex>(content.size())));
}

cf::Owned<CFTypeRef> BuildArray(FuzzBytes& bytes, int depth) {
  cf::Owned<CFMutableArrayRef> array(
      CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
  for (uint32_t i = bytes.Below(6); i > 0; --i) {
    CFArrayAppendValue(array.get(), BuildAnyValue(bytes, depth + 1).get());
  }
  return cf::Owned<CFTypeRef>(array.release());
}

}  // namespace

cf::Owned<CFStringRef> StringOf(const std::string& text) {
  CFStringRef string =
      CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
  // Creation returns null for bytes that are not valid UTF-8; the fallback means callers get a
  // string all the same.
  if (string == nullptr) {
    string = CFStringCreateWithCString(kCFAllocatorDefault, "?", kCFStringEncodingASCII);
  }
  return cf::Owned<CFStringRef>(string);
}

cf::Owned<CFStringRef> BuildString(FuzzBytes& bytes) {
  std::string text(bytes.Below(32), '\0');
  bytes.Fill(text.data(), text.size());
  // StringOf passes a C string, which would end at the first zero byte, so zeros become letters
  // and the drawn length is kept.
  for (char& c : text) {
    if (c == '\0') c = 'a';
  }
  return StringOf(text);
}

cf::Owned<CFNumberRef> SInt32Number(UInt32 bits) {
  const SInt32 value = static_cast<SInt32>(bits);
  return cf::Owned<CFNumberRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
}

cf::Owned<CFMutableDictionaryRef> NewDictionary() {
  return cf::Owned<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

cf::Owned<CFMutableDictionaryRef> BuildAnyDictionary(FuzzBytes& bytes, int depth) {
  cf::Owned<CFMutableDictionaryRef> dictionary = NewDictionary();
  for (uint32_t i = bytes.Below(6); i > 0; --i) {
    // Keys are strings unless the first byte asks for any kind.
    cf::Owned<CFTypeRef> key = bytes.Byte() == 0xFF
                                   ? BuildAnyValue(bytes, kMaxNesting)
                                   : cf::Owned<CFTypeRef>(BuildString(bytes).release());
    // Setting a key that is already there replaces its value, so equal keys leave fewer entries
    // than were drawn.
    CFDictionarySetValue(dictionary.get(), key.get(), BuildAnyValue(bytes, depth + 1).get());
  }
  return dictionary;
}

cf::Owned<CFTypeRef> BuildAnyValue(FuzzBytes& bytes, int depth) {
  const uint32_t kinds = static_cast<uint32_t>(depth < kMaxNesting ? Kind::kCount : Kind::kArray);
  switch (static_cast<Kind>(bytes.Below(kinds))) {
    case Kind::kSInt32:
      return Number(kCFNumberSInt32Type, static_cast<SInt32>(bytes.Word32()));
    case Kind::kSInt64:
      return Number(kCFNumberSInt64Type, static_cast<SInt64>(bytes.Word64()));
    case Kind::kFloat32:
      return Number(kCFNumberFloat32Type, bytes.Float32());
    case Kind::kFloat64:
      return Number(kCFNumberFloat64Type, bytes.Float64());
    case Kind::kString:
      return cf::Owned<CFTypeRef>(BuildString(bytes).release());
    case Kind::kData:
      return BuildData(bytes);
    case Kind::kBoolean:
      return cf::Owned<CFTypeRef>(bytes.Byte() & 1 ? kCFBooleanTrue : kCFBooleanFalse);
    case Kind::kDate:
      return cf::Owned<CFTypeRef>(CFDateCreate(kCFAllocatorDefault, bytes.Float64()));
    case Kind::kArray:
      return BuildArray(bytes, depth);
    default:
      return cf::Owned<CFTypeRef>(BuildAnyDictionary(bytes, depth).release());
  }
}

}  // namespace quelo::fuzz
