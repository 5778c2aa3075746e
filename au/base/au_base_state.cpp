// The class-info state of every unit on the base services: the dictionary a
// host keeps to restore an instance's settings later, possibly into another
// instance. Its parameter blob is big-endian on every machine, so a state
// saved here reads the same wherever it is restored.
//
// Rules chosen where a host's dictionary can be malformed:
// - A required identity key ("version", "subtype", "manufacturer") holding
//   something other than a number fails the restore with -10851 before
//   anything changes; an optional key holding the wrong kind counts as
//   absent.
// - The blob walk never reads past the end: a record cut short, or whose
//   count of entries runs past the end, fails with -10851 (records before
//   it stay applied, none of its entries are).
// - Element-name keys that are not plain decimal indices below 1024 are
//   ignored and never resize a scope, so a crafted state cannot make the
//   unit allocate without bound.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "au/base/au_base.h"
#include "platform/cf/cf_owned.h"
#include "platform/core_foundation.h"

namespace quelo {
namespace {

// Group and part elements are restored from a blob but never saved.
constexpr AudioUnitScope kSavedScopeCount = 3;
// Element names beyond this index are not restored.
constexpr UInt32 kMaxNamedElements = 1024;
// Decimal keys are converted through a buffer of this size, zero included.
constexpr CFIndex kKeyBufferSize = 32;

constexpr CFIndex kRecordAddressBytes = 8;  // scope and element index
constexpr CFIndex kRecordHeaderBytes = 12;  // and the count of entries
constexpr CFIndex kEntryBytes = 8;

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

void SetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, CFNumberType type,
               const void* value) {
  cf::Owned<CFNumberRef> number(CFNumberCreate(kCFAllocatorDefault, type, value));
  CFDictionarySetValue(dictionary, key, number.get());
}

void SetSInt32(CFMutableDictionaryRef dictionary, CFStringRef key, UInt32 bits) {
  const SInt32 value = static_cast<SInt32>(bits);
  SetNumber(dictionary, key, kCFNumberSInt32Type, &value);
}

cf::Owned<CFStringRef> DecimalText(UInt32 value) {
  char text[kKeyBufferSize];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return cf::Owned<CFStringRef>(
      CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII));
}

// --- The parameter blob --------------------------------------------------------

void AppendWord(CFMutableDataRef blob, UInt32 word) {
  const UInt8 bytes[4] = {static_cast<UInt8>(word >> 24), static_cast<UInt8>(word >> 16),
                          static_cast<UInt8>(word >> 8), static_cast<UInt8>(word)};
  CFDataAppendBytes(blob, bytes, 4);
}

UInt32 ReadWord(const UInt8* bytes) {
  return (UInt32{bytes[0]} << 24) | (UInt32{bytes[1]} << 16) | (UInt32{bytes[2]} << 8) |
         UInt32{bytes[3]};
}

void AppendElementRecord(CFMutableDataRef blob, AudioUnitScope scope, UInt32 index,
                         const AUElement& element) {
  const UInt32 count = element.GetNumberOfParameters();
  if (count == 0) return;
  AppendWord(blob, scope);
  AppendWord(blob, index);
  AppendWord(blob, count);
  element.ForEachParameter([&](AudioUnitParameterID id, AudioUnitParameterValue value) {
    AppendWord(blob, id);
    AppendWord(blob, std::bit_cast<UInt32>(value));
  });
}

cf::Owned<CFMutableDataRef> BuildParameterBlob(const AUBase& unit) {
  cf::Owned<CFMutableDataRef> blob(CFDataCreateMutable(kCFAllocatorDefault, 0));
  for (AudioUnitScope scope = 0; scope < kSavedScopeCount; ++scope) {
    const AUScope& elements = unit.GetScope(scope);
    for (UInt32 index = 0; index < elements.GetNumberOfElements(); ++index) {
      AppendElementRecord(blob.get(), scope, index, *elements.GetElement(index));
    }
  }
  return blob;
}

// Applies the records of `blob` in order. Stops quietly at a record for an
// element the unit does not have; fails on a bad scope, a bad indexed id or
// a record cut short.
OSStatus RestoreParameterBlob(AUBase& unit, CFDataRef blob) {
  const UInt8* bytes = CFDataGetBytePtr(blob);
  const CFIndex length = CFDataGetLength(blob);
  CFIndex position = 0;
  while (position < length) {
    if (length - position < kRecordAddressBytes) return kAudioUnitErr_InvalidPropertyValue;
    const UInt32 scope = ReadWord(bytes + position);
    const UInt32 index = ReadWord(bytes + position + 4);
    if (scope >= kAudioUnitScopeCount) return kAudioUnitErr_InvalidScope;
    AUElement* element = unit.GetElement(scope, index);
    if (element == nullptr) return noErr;
    if (length - position < kRecordHeaderBytes) return kAudioUnitErr_InvalidPropertyValue;
    const UInt32 count = ReadWord(bytes + position + 8);
    position += kRecordHeaderBytes;
    if (static_cast<UInt64>(count) * kEntryBytes > static_cast<UInt64>(length - position)) {
      return kAudioUnitErr_InvalidPropertyValue;
    }
    for (UInt32 k = 0; k < count; ++k, position += kEntryBytes) {
      const AudioUnitParameterID id = ReadWord(bytes + position);
      const auto value = std::bit_cast<AudioUnitParameterValue>(ReadWord(bytes + position + 4));
      if (element->UsesIndexedParameters() && id >= element->GetNumberOfParameters()) {
        return kAudioUnitErr_InvalidParameter;
      }
      element->SetParameter(id, value);
    }
  }
  return noErr;
}

// --- Element names -------------------------------------------------------------

bool AnyElementNamed(const AUScope& scope) {
  for (UInt32 index = 0; index < scope.GetNumberOfElements(); ++index) {
    if (scope.GetElement(index)->GetName() != nullptr) return true;
  }
  return false;
}

cf::Owned<CFMutableDictionaryRef> BuildScopeNames(const AUScope& scope) {
  cf::Owned<CFMutableDictionaryRef> names(NewDictionary());
  for (UInt32 index = 0; index < scope.GetNumberOfElements(); ++index) {
    CFStringRef name = scope.GetElement(index)->GetName();
    if (name != nullptr) CFDictionarySetValue(names.get(), DecimalText(index).get(), name);
  }
  return names;
}

// Null when no element of any scope has a name.
cf::Owned<CFMutableDictionaryRef> BuildElementNames(const AUBase& unit) {
  cf::Owned<CFMutableDictionaryRef> byScope;
  for (AudioUnitScope scope = 0; scope < kAudioUnitScopeCount; ++scope) {
    if (!AnyElementNamed(unit.GetScope(scope))) continue;
    if (!byScope) byScope.reset(NewDictionary());
    CFDictionarySetValue(byScope.get(), DecimalText(scope).get(),
                         BuildScopeNames(unit.GetScope(scope)).get());
  }
  return byScope;
}

// The index a name key stands for: plain ASCII digits without sign or
// leading zero, below kMaxNamedElements. Anything else is no index.
std::optional<UInt32> ElementIndexOfKey(const void* key) {
  if (key == nullptr || CFGetTypeID(key) != CFStringGetTypeID()) return std::nullopt;
  char text[kKeyBufferSize];
  if (!CFStringGetCString(static_cast<CFStringRef>(key), text, sizeof text,
                          kCFStringEncodingASCII)) {
    return std::nullopt;
  }
  const size_t length = std::strlen(text);
  if (length == 0 || (length > 1 && text[0] == '0')) return std::nullopt;
  UInt32 index = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    index = index * 10 + static_cast<UInt32>(text[i] - '0');
    if (index >= kMaxNamedElements) return std::nullopt;
  }
  return index;
}

struct ElementNameEntry {
  UInt32 index;
  CFStringRef name;  // lent by the restored dictionary
};

// The entries of one scope's name dictionary that can be applied; keys
// that are no index and values that are not strings are left out.
std::vector<ElementNameEntry> UsableNameEntries(CFDictionaryRef names) {
  const CFIndex count = CFDictionaryGetCount(names);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(names, keys.data(), values.data());
  std::vector<ElementNameEntry> entries;
  for (CFIndex i = 0; i < count; ++i) {
    const std::optional<UInt32> index = ElementIndexOfKey(keys[i]);
    if (!index || values[i] == nullptr || CFGetTypeID(values[i]) != CFStringGetTypeID()) continue;
    entries.push_back({*index, static_cast<CFStringRef>(values[i])});
  }
  return entries;
}

// Names the elements of `scope`, growing it to hold the highest index.
// Returns whether it grew. An empty dictionary stands for top index 0; a
// dictionary whose keys were all ignored changes nothing.
bool RestoreScopeNames(AUBase& unit, AudioUnitScope scope, CFDictionaryRef names) {
  const std::vector<ElementNameEntry> entries = UsableNameEntries(names);
  if (entries.empty() && CFDictionaryGetCount(names) != 0) return false;
  UInt32 topIndex = 0;
  for (const ElementNameEntry& entry : entries) topIndex = std::max(topIndex, entry.index);
  AUScope& elements = unit.GetScope(scope);
  const bool grows = topIndex >= elements.GetNumberOfElements();
  if (grows) elements.SetNumberOfElements(topIndex + 1);
  for (const ElementNameEntry& entry : entries) {
    elements.GetElement(entry.index)->SetName(entry.name);
  }
  return grows;
}

// --- Reading the restored dictionary -----------------------------------------

// The value under `key` if it is of kind `typeID`, else null.
const void* ValueOfKind(CFDictionaryRef dictionary, CFStringRef key, CFTypeID typeID) {
  const void* value = nullptr;
  if (!CFDictionaryGetValueIfPresent(dictionary, key, &value) || value == nullptr) return nullptr;
  return CFGetTypeID(value) == typeID ? value : nullptr;
}

// A number read as the 32 bits of a signed integer (codes compare bit for
// bit), or nothing when absent or not a number.
std::optional<SInt32> SInt32Value(CFDictionaryRef dictionary, CFStringRef key) {
  auto number = static_cast<CFNumberRef>(ValueOfKind(dictionary, key, CFNumberGetTypeID()));
  if (number == nullptr) return std::nullopt;
  SInt64 wide = 0;
  CFNumberGetValue(number, kCFNumberSInt64Type, &wide);
  return static_cast<SInt32>(static_cast<UInt32>(wide));
}

std::optional<Float32> Float32Value(CFDictionaryRef dictionary, CFStringRef key) {
  auto number = static_cast<CFNumberRef>(ValueOfKind(dictionary, key, CFNumberGetTypeID()));
  if (number == nullptr) return std::nullopt;
  Float32 value = 0;
  CFNumberGetValue(number, kCFNumberFloat32Type, &value);
  return value;
}

bool IdentityMatches(CFDictionaryRef state, const ComponentDescription& description) {
  if (CFDictionaryContainsKey(state, CFSTR("part"))) return false;
  const std::optional<SInt32> version = SInt32Value(state, CFSTR("version"));
  const std::optional<SInt32> subtype = SInt32Value(state, CFSTR("subtype"));
  const std::optional<SInt32> manufacturer = SInt32Value(state, CFSTR("manufacturer"));
  return version == 0 && subtype == static_cast<SInt32>(description.componentSubType) &&
         manufacturer == static_cast<SInt32>(description.componentManufacturer);
}

// Offers an optional value to the unit's own property path; whether the
// unit takes it does not matter to the restore.
void OfferProperty(AUBase& unit, AudioUnitPropertyID id, const void* value) {
  try {
    unit.DispatchSetProperty(id, kAudioUnitScope_Global, 0, value, 4);
  } catch (OSStatus) {
  }
}

void RestoreOptionalProperties(AUBase& unit, CFDictionaryRef state) {
  if (const std::optional<SInt32> quality = SInt32Value(state, CFSTR("render-quality"))) {
    const UInt32 value = static_cast<UInt32>(*quality);
    OfferProperty(unit, kAudioUnitProperty_RenderQuality, &value);
  }
  if (const std::optional<Float32> load = Float32Value(state, CFSTR("cpu-load"))) {
    OfferProperty(unit, kAudioUnitProperty_CPULoad, &*load);
  }
}

void RestoreElementNames(AUBase& unit, CFDictionaryRef state) {
  auto byScope = static_cast<CFDictionaryRef>(
      ValueOfKind(state, CFSTR("element-name"), CFDictionaryGetTypeID()));
  if (byScope == nullptr) return;
  for (AudioUnitScope scope = 0; scope < kAudioUnitScopeCount; ++scope) {
    auto names = static_cast<CFDictionaryRef>(
        ValueOfKind(byScope, DecimalText(scope).get(), CFDictionaryGetTypeID()));
    if (names != nullptr && RestoreScopeNames(unit, scope, names)) {
      unit.PropertyChanged(kAudioUnitProperty_ElementCount, scope, 0);
    }
  }
}

// Saved as the unit answers them; a unit that refuses adds no key.
void SaveOptionalProperties(AUBase& unit, CFMutableDictionaryRef state) {
  UInt32 quality = 0;
  if (unit.DispatchGetProperty(kAudioUnitProperty_RenderQuality, kAudioUnitScope_Global, 0,
                               &quality) == noErr) {
    SetSInt32(state, CFSTR("render-quality"), quality);
  }
  Float32 load = 0;
  if (unit.DispatchGetProperty(kAudioUnitProperty_CPULoad, kAudioUnitScope_Global, 0, &load) ==
      noErr) {
    SetNumber(state, CFSTR("cpu-load"), kCFNumberFloat32Type, &load);
  }
}

}  // namespace

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
  ComponentDescription description{};
  const OSStatus lookup = GetComponentDescription(description);
  if (lookup != noErr) return lookup;

  cf::Owned<CFMutableDictionaryRef> state(NewDictionary());
  SetSInt32(state.get(), CFSTR("version"), 0);
  SetSInt32(state.get(), CFSTR("type"), description.componentType);
  SetSInt32(state.get(), CFSTR("subtype"), description.componentSubType);
  SetSInt32(state.get(), CFSTR("manufacturer"), description.componentManufacturer);
  CFDictionarySetValue(state.get(), CFSTR("data"), BuildParameterBlob(*this).get());
  CFDictionarySetValue(state.get(), CFSTR("name"), PresentPreset().presetName);
  SaveOptionalProperties(*this, state.get());
  if (cf::Owned<CFMutableDictionaryRef> names = BuildElementNames(*this)) {
    CFDictionarySetValue(state.get(), CFSTR("element-name"), names.get());
  }
  *outData = state.release();
  return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef plist) {
  if (plist == nullptr || CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
    return kAudioUnitErr_InvalidPropertyValue;
  }
  auto state = static_cast<CFDictionaryRef>(plist);
  ComponentDescription description{};
  const OSStatus lookup = GetComponentDescription(description);
  if (lookup != noErr) return lookup;
  if (!IdentityMatches(state, description)) return kAudioUnitErr_InvalidPropertyValue;

  if (auto blob = static_cast<CFDataRef>(ValueOfKind(state, CFSTR("data"), CFDataGetTypeID()))) {
    const OSStatus walk = RestoreParameterBlob(*this, blob);
    if (walk != noErr) return walk;
  }

  auto name = static_cast<CFStringRef>(ValueOfKind(state, CFSTR("name"), CFStringGetTypeID()));
  SetPresentPreset(-1, name != nullptr ? name : CFSTR("Untitled"));
  PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);

  RestoreOptionalProperties(*this, state);
  RestoreElementNames(*this, state);
  return noErr;
}

}  // namespace quelo
