/*
 * Builds a saved-state dictionary key by key from fuzz bytes, mixing valid content with damaged
 * content. BuildClassInfo decides from a bit mask which keys appear, then a choice byte sends each
 * one to WellFormed, FuzzedOfItsKind or BuildAnyValue. The parameter blob is written as big-endian
 * words, and element names are a dictionary of scopes holding dictionaries of elements. Bytes are
 * consumed in a fixed key order, so a change to that order changes what an existing input builds.
 */
#include "tests/fuzz/class_info_builder.h"

#include <string>
#include <vector>

#include "tests/fuzz/cf_value_builder.h"

namespace quelo::fuzz {
namespace {

// The value of a key is its index in kKeyNames and kPresentByDefault and also its bit in the
// toggle mask, so the three must keep the same order.
enum Key { kVersion, kType, kSubtype, kManufacturer, kData, kName, kRenderQuality, kCpuLoad,
           kElementName, kPart, kKeyCount };
constexpr const char* kKeyNames[kKeyCount] = {"version", "type", "subtype", "manufacturer",
                                              "data", "name", "render-quality", "cpu-load",
                                              "element-name", "part"};
// Present unless the mask says otherwise; "part" only when it says so.
constexpr bool kPresentByDefault[kKeyCount] = {true, true, true, true, true,
                                               true, true, true, true, false};

// Most significant byte first whatever the machine's own order: 0x3F000000 is stored as 3F 00 00
// 00.
void AppendWord(std::vector<UInt8>& blob, UInt32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(static_cast<UInt8>(word >> shift));
}

cf::Owned<CFTypeRef> DataOf(const std::vector<UInt8>& blob) {
  return cf::Owned<CFTypeRef>(
      CFDataCreate(kCFAllocatorDefault, blob.data(), static_cast<CFIndex>(blob.size())));
}

// Records of scope, element, count and (id, value) entries; the well-formed
// default is one record for "Intensity". A scope byte of 5 or more and an
// element byte of 0xFF take a raw word instead.
cf::Owned<CFTypeRef> BuildBlob(FuzzBytes& bytes) {
  std::vector<UInt8> blob;
  const uint32_t records = 1 + bytes.Below(8);
  for (uint32_t r = 0; r < records; ++r) {
    const uint8_t scope = bytes.Byte();
    AppendWord(blob, scope < 5 ? scope : bytes.Word32());
    const uint8_t element = bytes.Byte();
    AppendWord(blob, element != 0xFF ? element : bytes.Word32());
    const uint32_t entries = 1 + bytes.Below(4);
    const uint8_t extra = bytes.Byte();  // a count that lies about the entries
    // An extra of 0xF0 or more is added to the true count: 2 entries with extra 0xF3 are announced
    // as 245, far past the end of the blob.
    AppendWord(blob, entries + (extra < 0xF0 ? 0 : extra));
    for (uint32_t e = 0; e < entries; ++e) {
      AppendWord(blob, bytes.Byte());
      const UInt32 value = bytes.Word32();
      // A zero word is swapped for a fixed nonzero value, so input that has run out still yields a
      // record with a value to restore.
      AppendWord(blob, value == 0 ? 0x3F000000 : value);
    }
  }
  // Cuts 0 to 15 bytes off the tail, often in the middle of a word. The smallest blob is five
  // words, 20 bytes, so at least 5 remain.
  blob.resize(blob.size() - std::min<size_t>(blob.size(), bytes.Below(16)));
  return DataOf(blob);
}

cf::Owned<CFTypeRef> RawBlob(FuzzBytes& bytes) {
  std::vector<UInt8> blob(bytes.Word16() % 2048);
  bytes.Fill(blob.data(), blob.size());
  return DataOf(blob);
}

// A decimal key as a saved state writes it, or one no save writes.
cf::Owned<CFTypeRef> BuildIndexKey(FuzzBytes& bytes, uint8_t small) {
  switch (bytes.Below(5)) {
    case 0:
      return cf::Owned<CFTypeRef>(StringOf(std::to_string(small)).release());
    case 1:
      return cf::Owned<CFTypeRef>(StringOf(std::to_string(bytes.Word32())).release());
    case 2:
      // Widened before the sign change, so 4294967295 becomes -4294967295 instead of wrapping
      // around as an unsigned 32-bit value.
      return cf::Owned<CFTypeRef>(
          StringOf(std::to_string(-static_cast<int64_t>(bytes.Word32()))).release());
    case 3:
      return cf::Owned<CFTypeRef>(BuildString(bytes).release());
    default:
      return BuildAnyValue(bytes, kMaxNesting);
  }
}

cf::Owned<CFTypeRef> BuildScopeNames(FuzzBytes& bytes) {
  cf::Owned<CFMutableDictionaryRef> names = NewDictionary();
  for (uint32_t i = bytes.Below(5); i > 0; --i) {
    cf::Owned<CFTypeRef> key = BuildIndexKey(bytes, bytes.Byte());
    cf::Owned<CFTypeRef> name = bytes.Byte() == 0 ? cf::Owned<CFTypeRef>(BuildString(bytes).release())
                                                  : BuildAnyValue(bytes, 1);
    CFDictionarySetValue(names.get(), key.get(), name.get());
  }
  return cf::Owned<CFTypeRef>(names.release());
}

// The outer keys are scopes, with small ones below 5, and the inner keys are elements of up to
// 255. At least one scope is drawn, while a scope may have no names.
cf::Owned<CFTypeRef> BuildElementNames(FuzzBytes& bytes) {
  cf::Owned<CFMutableDictionaryRef> byScope = NewDictionary();
  for (uint32_t i = 1 + bytes.Below(5); i > 0; --i) {
    cf::Owned<CFTypeRef> key = BuildIndexKey(bytes, bytes.Below(5));
    cf::Owned<CFTypeRef> names = bytes.Byte() == 0 ? BuildScopeNames(bytes) : BuildAnyValue(bytes, 1);
    CFDictionarySetValue(byScope.get(), key.get(), names.get());
  }
  return cf::Owned<CFTypeRef>(byScope.release());
}

cf::Owned<CFTypeRef> WellFormed(Key key, const ComponentDescription& registered, FuzzBytes& bytes) {
  switch (key) {
    case kVersion:
    case kPart:
      return cf::Owned<CFTypeRef>(SInt32Number(0).release());
    case kType:
      return cf::Owned<CFTypeRef>(SInt32Number(registered.componentType).release());
    case kSubtype:
      return cf::Owned<CFTypeRef>(SInt32Number(registered.componentSubType).release());
    case kManufacturer:
      return cf::Owned<CFTypeRef>(SInt32Number(registered.componentManufacturer).release());
    case kData:
      return BuildBlob(bytes);
    case kName:
      return cf::Owned<CFTypeRef>(BuildString(bytes).release());
    case kRenderQuality:
      return cf::Owned<CFTypeRef>(SInt32Number(127).release());
    case kCpuLoad: {
      const Float32 load = 0.5f;
      return cf::Owned<CFTypeRef>(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &load));
    }
    // Reached for kElementName, the one key without a case of its own.
    default:
      return BuildElementNames(bytes);
  }
}

cf::Owned<CFTypeRef> FuzzedOfItsKind(Key key, FuzzBytes& bytes) {
  switch (key) {
    case kData:
      return RawBlob(bytes);
    case kName:
      return BuildAnyValue(bytes);
    case kElementName:
      return cf::Owned<CFTypeRef>(BuildAnyDictionary(bytes, 0).release());
    // The remaining keys all hold numbers. This includes cpu-load, which gets an integer here
    // although its well-formed value is a Float32.
    default:
      return cf::Owned<CFTypeRef>(SInt32Number(bytes.Word32()).release());
  }
}

}  // namespace

cf::Owned<CFDictionaryRef> BuildClassInfo(FuzzBytes& bytes, const ComponentDescription& registered) {
  cf::Owned<CFMutableDictionaryRef> state = NewDictionary();
  const uint16_t toggles = bytes.Word16();
  for (int k = 0; k < kKeyCount; ++k) {
    const Key key = static_cast<Key>(k);
    // Skips a key when its bit equals its default: a set bit drops one of the nine usual keys and
    // a clear bit leaves out "part". Mask 0 gives the nine; mask 0x0201 drops "version" and adds
    // "part".
    if (kPresentByDefault[k] == ((toggles >> k & 1) != 0)) continue;
    const uint8_t choice = bytes.Byte();
    cf::Owned<CFTypeRef> value = choice == 0   ? WellFormed(key, registered, bytes)
                                 : choice == 1 ? FuzzedOfItsKind(key, bytes)
                                               : BuildAnyValue(bytes);
    CFDictionarySetValue(state.get(), StringOf(kKeyNames[k]).get(), value.get());
  }
  // Bit 15: a few keys no state has.
  if (toggles & 0x8000) {
    for (uint32_t i = 1 + bytes.Below(3); i > 0; --i) {
      CFDictionarySetValue(state.get(), BuildString(bytes).get(), BuildAnyValue(bytes).get());
    }
  }
  return cf::Owned<CFDictionaryRef>(state.release());
}

}  // namespace quelo::fuzz
