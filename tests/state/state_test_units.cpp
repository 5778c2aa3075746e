/*
 * Supplies the components that the saved-state tests open, among them a test unit built in two
 * layers. The lower layer sets up the elements and a single parameter; the upper one answers two
 * more properties from its own 4-byte fields and passes other ids down.
 */
#include "tests/state/state_test_units.h"

#include <cstring>

#include "au/base/au_base.h"
#include "au/base/component_entry.h"
#include "au/quelo/quelo_registration.h"

namespace quelo::test {
namespace {

class IntensityUnit : public AUBase {
 public:
  explicit IntensityUnit(ComponentInstance instance) : AUBase(instance, 1, 1) {
    // The elements are created first because the global element has to exist before its parameter
    // can be laid out and given a value.
    CreateElements();
    Globals()->UseIndexedParameters(1);
    Globals()->SetParameter(0, 0.5f);
  }
};

class QualityUnit : public IntensityUnit {
 public:
  using IntensityUnit::IntensityUnit;

  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32& outDataSize, Boolean& outWritable) override {
    // The two extra properties are answered alike for every scope and element; only other ids get
    // the base class's checks.
    if (!Answers(id))
      return IntensityUnit::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    outDataSize = 4;
    outWritable = true;
    return noErr;
  }
  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData) override {
    if (id == kAudioUnitProperty_RenderQuality)
      std::memcpy(outData, &quality, 4);
    else if (id == kAudioUnitProperty_CPULoad)
      std::memcpy(outData, &cpuLoad, 4);
    else
      return IntensityUnit::GetProperty(id, scope, element, outData);
    return noErr;
  }
  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* data, UInt32 dataSize) override {
    if (!Answers(id)) return IntensityUnit::SetProperty(id, scope, element, data, dataSize);
    // The size is checked before the copy, so a refused set reads nothing from data and leaves the
    // stored value as it was.
    if (dataSize != 4) return kAudioUnitErr_InvalidPropertyValue;
    // The cast gives both branches a common pointer type, as UInt32* and Float32* have none. An id
    // that is not render quality is taken as CPU load here, so a new id in Answers needs its own
    // branch.
    std::memcpy(id == kAudioUnitProperty_RenderQuality ? static_cast<void*>(&quality) : &cpuLoad,
                data, 4);
    return noErr;
  }

 private:
  static bool Answers(AudioUnitPropertyID id) {
    return id == kAudioUnitProperty_RenderQuality || id == kAudioUnitProperty_CPULoad;
  }
  UInt32 quality = 64;
  Float32 cpuLoad = 0.0f;
};

}  // namespace

Component QueloComponent() { return RegisterQuelo(); }

Component QualityUnitComponent() {
  // The local static registers the component on the first call, and later calls return the same
  // handle. Read as a signed 32-bit integer, the manufacturer code is -1050516636.
  static const Component component =
      RegisterComponentEntry({FourCharCodeOf("aufx"), FourCharCodeOf("sQty"), 0xC1626364u, 0, 0},
                             "State Test: Quality", &ComponentEntry<QualityUnit>);
  return component;
}

ComponentDescription DescriptionOf(Component component) {
  ComponentDescription description{};
  GetComponentInfo(component, &description, nullptr, nullptr, nullptr);
  return description;
}

}  // namespace quelo::test
