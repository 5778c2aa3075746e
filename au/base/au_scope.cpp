/*
 * Keeps a scope's element list at the requested length, filling it through the unit's creator.
 */
#include "au/base/au_scope.h"

#include "au/base/au_status.h"

namespace quelo {

void AUScope::Initialize(AUElementCreator& elementCreator, AudioUnitScope scopeID,
                         UInt32 elementCount) {
  creator = &elementCreator;
  scope = scopeID;
  // Old elements go first, so a repeated Initialize builds the whole list anew.
  elements.clear();
  SetNumberOfElements(elementCount);
}

void AUScope::SetNumberOfElements(UInt32 count) {
  elements.reserve(count);
  while (elements.size() < count) {
    // The current size is the new element's index: growing from 2 to 4 creates 2, then 3.
    elements.push_back(creator->CreateElement(scope, static_cast<UInt32>(elements.size())));
  }
  while (elements.size() > count) elements.pop_back();
}

AUElement* AUScope::SafeGetElement(UInt32 index) const {
  AUElement* element = GetElement(index);
  if (!element) ThrowStatus(kAudioUnitErr_InvalidElement);
  return element;
}

}  // namespace quelo
