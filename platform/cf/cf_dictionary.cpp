/*
 * Implements dictionaries as a vector of key-value pairs in insertion order, searched linearly by
 * Find, so each lookup costs time proportional to the entry count. Separate key and value
 * policies, taken from the callbacks at creation, decide retaining, releasing and comparing.
 * Creation from arrays and copying both feed their pairs through CFDictionarySetValue, which keeps
 * keys unique and takes the references that removal and destruction later give back.
 */
#include "platform/cf/cf_dictionary.h"

#include <utility>
#include <vector>

#include "platform/cf/cf_callbacks.h"
#include "platform/cf/cf_object.h"

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, quelo::cf::RetainType, quelo::cf::ReleaseType, nullptr, quelo::cf::EqualType, nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, quelo::cf::RetainType, quelo::cf::ReleaseType, nullptr, quelo::cf::EqualType};

struct CFDictionaryObject : quelo::cf::Object {
  CFDictionaryObject(const CFDictionaryKeyCallBacks* keyCallBacks,
                     const CFDictionaryValueCallBacks* valueCallBacks)
      : Object(quelo::cf::kDictionaryTypeID) {
    if (keyCallBacks) {
      // The whole callback set is kept besides the policy because CFDictionaryCreateMutableCopy
      // needs it to build a dictionary that behaves the same.
      keyCallBacksCopy = *keyCallBacks;
      keyPolicy = {keyCallBacks->retain, keyCallBacks->release, keyCallBacks->equal};
    }
    if (valueCallBacks) {
      valueCallBacksCopy = *valueCallBacks;
      valuePolicy = {valueCallBacks->retain, valueCallBacks->release, valueCallBacks->equal};
    }
    hasKeyCallBacks = keyCallBacks != nullptr;
    hasValueCallBacks = valueCallBacks != nullptr;
  }
  ~CFDictionaryObject() override {
    for (auto& [key, value] : entries) {
      valuePolicy.Release(value);
      keyPolicy.Release(key);
    }
  }

  // Returns a pointer into the entries vector, valid only until an entry is added or removed. The
  // stored key is passed to the comparison first, the sought key second.
  std::pair<const void*, const void*>* Find(const void* key) {
    for (auto& entry : entries) {
      if (keyPolicy.Equal(entry.first, key)) return &entry;
    }
    return nullptr;
  }
  const std::pair<const void*, const void*>* Find(const void* key) const {
    // Casting away const is sound here because the other overload only reads the entries, and this
    // one returns its result as a pointer to const.
    return const_cast<CFDictionaryObject*>(this)->Find(key);
  }

  bool EqualsSameType(const Object& other) const override {
    const auto& that = static_cast<const CFDictionaryObject&>(other);
    if (entries.size() != that.entries.size()) return false;
    for (const auto& [key, value] : entries) {
      // Order plays no part: each key is looked up in the other dictionary. With equal sizes and
      // unique keys, finding every key of this one there means neither has extras, so one
      // direction is enough.
      const auto* match = that.Find(key);
      if (match == nullptr || !valuePolicy.Equal(value, match->second)) return false;
    }
    return true;
  }

  CFDictionaryKeyCallBacks keyCallBacksCopy{};
  CFDictionaryValueCallBacks valueCallBacksCopy{};
  // These flags record whether callbacks were given at all, so that a copy can pass null on
  // instead of an empty callback set.
  bool hasKeyCallBacks = false;
  bool hasValueCallBacks = false;
  quelo::cf::ElementPolicy keyPolicy;
  quelo::cf::ElementPolicy valuePolicy;
  std::vector<std::pair<const void*, const void*>> entries;
};

CFTypeID CFDictionaryGetTypeID() { return quelo::cf::kDictionaryTypeID; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  CFMutableDictionaryRef dictionary =
      CFDictionaryCreateMutable(allocator, count, keyCallBacks, valueCallBacks);
  // For a repeated key the last value wins but the first key object and its position stay: keys a,
  // b, a with values 1, 2, 3 give two entries, a with 3 and then b with 2.
  for (CFIndex i = 0; i < count; ++i) CFDictionarySetValue(dictionary, keys[i], values[i]);
  return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  auto* dictionary = new CFDictionaryObject(keyCallBacks, valueCallBacks);
  if (capacity > 0) dictionary->entries.reserve(static_cast<size_t>(capacity));
  return dictionary;
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                     CFDictionaryRef source) {
  if (source == nullptr) return nullptr;
  CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
      allocator, capacity, source->hasKeyCallBacks ? &source->keyCallBacksCopy : nullptr,
      source->hasValueCallBacks ? &source->valueCallBacksCopy : nullptr);
  // The copy takes its own references to the keys and values under the source's policies, so
  // either dictionary can be freed first. The values themselves are shared, not duplicated.
  for (const auto& [key, value] : source->entries) CFDictionarySetValue(copy, key, value);
  return copy;
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value) {
  if (dictionary == nullptr) return;
  if (auto* entry = dictionary->Find(key)) {
    const void* old = entry->second;
    // Retain the new value before releasing the old one. If both are the same object and the
    // dictionary holds its last reference, the opposite order would free it while it is being
    // stored again. The existing key stays, so the key passed in is not retained.
    entry->second = dictionary->valuePolicy.Retain(value);
    dictionary->valuePolicy.Release(old);
    return;
  }
  const void* ownKey = dictionary->keyPolicy.Retain(key);
  // The pair stores what the retain callbacks return, which may differ from the pointers passed
  // in, and those results are what is later compared and released.
  dictionary->entries.emplace_back(ownKey, dictionary->valuePolicy.Retain(value));
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key) {
  if (dictionary == nullptr) return;
  auto* entry = dictionary->Find(key);
  if (entry == nullptr) return;
  // Copy the pair before erasing, since the erase shifts later entries down and `entry` then no
  // longer refers to the removed one.
  const auto removed = *entry;
  dictionary->entries.erase(dictionary->entries.begin() + (entry - dictionary->entries.data()));
  // Releasing comes after the erase, so a release callback that looks at this dictionary no longer
  // finds the removed pair.
  dictionary->valuePolicy.Release(removed.second);
  dictionary->keyPolicy.Release(removed.first);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
  return dictionary == nullptr ? 0 : static_cast<CFIndex>(dictionary->entries.size());
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key) {
  return dictionary != nullptr && dictionary->Find(key) != nullptr;
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
  if (dictionary == nullptr) return nullptr;
  const auto* entry = dictionary->Find(key);
  // A stored null value looks the same as an absent key here; CFDictionaryContainsKey and
  // CFDictionaryGetValueIfPresent tell them apart.
  return entry ? entry->second : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value) {
  if (dictionary == nullptr) return false;
  const auto* entry = dictionary->Find(key);
  if (entry == nullptr) return false;
  if (value) *value = entry->second;
  return true;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) {
  if (dictionary == nullptr) return;
  // Both arrays are filled in one pass, so keys[i] and values[i] belong to the same entry.
  for (size_t i = 0; i < dictionary->entries.size(); ++i) {
    if (keys) keys[i] = dictionary->entries[i].first;
    if (values) values[i] = dictionary->entries[i].second;
  }
}
