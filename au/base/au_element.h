// One element of a scope: its parameters and an optional name.
//
// Parameters live in one of two storages. Indexed: ids 0 ... n-1, made by
// UseIndexedParameters(n); a set or get of another id raises -10878.
// Keyed (the default): ids in ascending unsigned order; a set of a new id
// adds it, a get of a missing id raises -10878. Values are stored as given,
// never clamped.
//
// Threads: each value is a std::atomic<float> read and written with relaxed
// loads and stores, so GetParameter and SetParameter of an existing id are
// real-time safe and may run on the render thread while another thread
// sets the same value. Adding a keyed id allocates, and changing the
// storage or the name must not overlap any other use of the element.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "platform/audio_unit_properties.h"

namespace quelo {

class AUBase;

class AUElement {
 public:
  explicit AUElement(AUBase& audioUnit);
  virtual ~AUElement();
  AUElement(const AUElement&) = delete;
  AUElement& operator=(const AUElement&) = delete;

  AUBase& GetAudioUnit() const { return audioUnit; }

  // Switches to indexed storage with ids 0 ... count-1, all 0.0.
  void UseIndexedParameters(UInt32 count);
  bool UsesIndexedParameters() const { return indexed; }

  AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
  void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);
  bool HasParameter(AudioUnitParameterID id) const;

  UInt32 GetNumberOfParameters() const;
  // Fills `ids` (room for GetNumberOfParameters() entries) in storage order.
  void GetParameterList(AudioUnitParameterID* ids) const;
  // Calls visit(id, value) for each parameter in storage order.
  template <typename Visit>
  void ForEachParameter(Visit&& visit) const {
    if (indexed) {
      for (UInt32 id = 0; id < indexedValues.size(); ++id) {
        visit(id, indexedValues[id].load(std::memory_order_relaxed));
      }
    } else {
      for (const auto& [id, value] : keyedValues) visit(id, value.load(std::memory_order_relaxed));
    }
  }

  // The element's name, lent (null when it has none).
  CFStringRef GetName() const { return name; }
  // Releases the old name and retains `newName`; null clears the name.
  void SetName(CFStringRef newName);

 private:
  const std::atomic<float>* Find(AudioUnitParameterID id) const;

  AUBase& audioUnit;
  bool indexed = false;
  std::vector<std::atomic<float>> indexedValues;
  std::map<AudioUnitParameterID, std::atomic<float>> keyedValues;
  CFStringRef name = nullptr;
};

}  // namespace quelo
