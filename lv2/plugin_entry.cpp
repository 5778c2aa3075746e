// The LV2 entry points: one descriptor per plug-in of the bundle, each a
// thin shim over SuppressorInstance. lv2_descriptor is the only symbol the
// shared object exports.
#include <lv2/core/lv2.h>

#include <cstring>
#include <iterator>

#include "lv2/plugin_uris.h"
#include "lv2/suppressor_instance.h"

namespace quelo::lv2 {
namespace {

SuppressorInstance* AsInstance(LV2_Handle handle) { return static_cast<SuppressorInstance*>(handle); }

int ChannelsOf(const LV2_Descriptor* descriptor) {
  return std::strcmp(descriptor->URI, kStereoUri) == 0 ? 2 : 1;
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double sampleRate,
                       const char* /*bundlePath*/, const LV2_Feature* const* /*features*/) {
  return SuppressorInstance::Create(ChannelsOf(descriptor), sampleRate).release();
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  AsInstance(handle)->ConnectPort(port, data);
}

void Activate(LV2_Handle handle) { AsInstance(handle)->Activate(); }

void Run(LV2_Handle handle, uint32_t frames) { AsInstance(handle)->Run(frames); }

void Cleanup(LV2_Handle handle) { delete AsInstance(handle); }

const void* ExtensionData(const char* /*uri*/) { return nullptr; }

constexpr LV2_Descriptor Describe(const char* uri) {
  return {uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData};
}

const LV2_Descriptor kDescriptors[] = {Describe(kMonoUri), Describe(kStereoUri)};

}  // namespace
}  // namespace quelo::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  using quelo::lv2::kDescriptors;
  return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
