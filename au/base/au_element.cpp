/*
 * Stores an element's parameter values and holds a reference to its name. Reads, writes and
 * existence checks go through Find, which hides which storage is in use; a null from it becomes an
 * error, or a new entry when a keyed value is set.
 */
#include "au/base/au_element.h"

#include "au/base/au_status.h"
#include "platform/cf/cf_base.h"

namespace quelo {

AUElement::AUElement(AUBase& owner) : audioUnit(owner) {}

AUElement::~AUElement() { SetName(nullptr); }

void AUElement::UseIndexedParameters(UInt32 count) {
  indexed = true;
  keyedValues.clear();
  // Atomics can be neither copied nor moved, so the vector is replaced whole instead of resized;
  // earlier values are lost.
  indexedValues = std::vector<std::atomic<float>>(count);
  for (auto& value : indexedValues) value.store(0.0f, std::memory_order_relaxed);
}

const std::atomic<float>* AUElement::Find(AudioUnitParameterID id) const {
  // With a count of 3, ids 0 to 2 are found and 3 gives null.
  if (indexed) return id < indexedValues.size() ? &indexedValues[id] : nullptr;
  const auto found = keyedValues.find(id);
  return found == keyedValues.end() ? nullptr : &found->second;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const {
  const std::atomic<float>* value = Find(id);
  if (!value) ThrowStatus(kAudioUnitErr_InvalidParameter);
  return value->load(std::memory_order_relaxed);
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
  if (auto* existing = const_cast<std::atomic<float>*>(Find(id))) {
    existing->store(value, std::memory_order_relaxed);
    return;
  }
  if (indexed) ThrowStatus(kAudioUnitErr_InvalidParameter);
  keyedValues[id].store(value, std::memory_order_relaxed);
}

bool AUElement::HasParameter(AudioUnitParameterID id) const { return Find(id) != nullptr; }

UInt32 AUElement::GetNumberOfParameters() const {
  return static_cast<UInt32>(indexed ? indexedValues.size() : keyedValues.size());
}

void AUElement::GetParameterList(AudioUnitParameterID* ids) const {
  ForEachParameter([&ids](AudioUnitParameterID id, AudioUnitParameterValue) { *ids++ = id; });
}

void AUElement::SetName(CFStringRef newName) {
  // Retained before the release: if the same string is set again and this is its last reference,
  // releasing first would free it.
  if (newName) CFRetain(newName);
  if (name) CFRelease(name);
  name = newName;
}

}  // namespace quelo
