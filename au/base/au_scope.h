// One of the five scopes (global, input, output, group, part): an ordered
// list of elements made by the unit's element creator.
//
// Not thread-safe: element counts change only on the host's property or
// state calls, which must not overlap a render.
#pragma once

#include <memory>
#include <vector>

#include "au/base/au_element.h"

namespace quelo {

// Makes the element for index `element` of `scope`; the unit implements it.
class AUElementCreator {
 public:
  virtual ~AUElementCreator() = default;
  virtual std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope,
                                                   AudioUnitElement element) = 0;
};

class AUScope {
 public:
  void Initialize(AUElementCreator& creator, AudioUnitScope scope, UInt32 elementCount);

  AudioUnitScope GetScope() const { return scope; }
  UInt32 GetNumberOfElements() const { return static_cast<UInt32>(elements.size()); }
  // Grows (new elements from the creator, in index order) or shrinks the
  // list. Allocates.
  void SetNumberOfElements(UInt32 count);

  // Null when the scope has no element `index`.
  AUElement* GetElement(UInt32 index) const {
    return index < elements.size() ? elements[index].get() : nullptr;
  }
  // Raises -10877 when the scope has no element `index`.
  AUElement* SafeGetElement(UInt32 index) const;

 private:
  AUElementCreator* creator = nullptr;
  AudioUnitScope scope = kAudioUnitScope_Global;
  std::vector<std::unique_ptr<AUElement>> elements;
};

}  // namespace quelo
