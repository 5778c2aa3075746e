// A small lilv host for the quelo.lv2 bundle in the build tree, shared by
// the LV2 tests. Ports are found by symbol, so a test also checks that the
// Turtle description and the plug-in agree on port indices.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dsp/analysis/drone_guide.h"
#include "dsp/effect_settings.h"

namespace quelo::test {

using Channels = std::vector<std::vector<float>>;

// A lilv world that has loaded only the build-tree bundle.
class BundleWorld {
 public:
  BundleWorld();
  ~BundleWorld();
  BundleWorld(const BundleWorld&) = delete;
  BundleWorld& operator=(const BundleWorld&) = delete;

  LilvWorld* world() const { return world_; }
  // Null when the bundle does not describe `uri`.
  const LilvPlugin* Find(const char* uri) const;
  uint32_t PortIndex(const LilvPlugin* plugin, const char* symbol) const;

 private:
  LilvWorld* world_;
};

// How a run connects the audio buffers.
enum class Buffers {
  kSeparate,  // every port its own buffer
  kInPlace,   // output c shares input c's buffer
  kCrossed,   // output c shares the buffer of input C-1-c (stereo)
};

// The meters' output ports, as the plug-in last wrote them (NaN before).
struct MeterPorts {
  float removedLevel, heldFundamental, admittedHarmonics, droneHeld;
};

// One plug-in instance with its ports connected to buffers of this object.
class HostedPlugin {
 public:
  HostedPlugin(const BundleWorld& world, const char* uri, double sampleRate);
  ~HostedPlugin();
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  bool instantiated() const { return instance_ != nullptr; }
  int channels() const { return static_cast<int>(inputPorts_.size()); }
  float latency() const { return latency_; }
  const MeterPorts& meters() const { return meters_; }
  LilvInstance* instance() const { return instance_; }

  void set_intensity(float value) { intensity_ = value; }
  void set_enabled(float value) { enabled_ = value; }
  void set_listen_removed(float value) { listenRemoved_ = value; }
  void set_method(float value) { method_ = value; }
  void set_fundamental(float value) { fundamental_ = value; }
  void Activate() { lilv_instance_activate(instance_); }
  void Deactivate() { lilv_instance_deactivate(instance_); }

  // Streams `input` (one vector per channel) through the plug-in in blocks
  // of the given sizes, cycled until the input ends, and returns what the
  // output ports delivered. An empty input still makes one run of 0 frames.
  // Successive calls continue one stream. `afterRun`, if given, is called
  // after every run with the samples of this call done so far and the
  // run's frames.
  Channels Process(const Channels& input, std::span<const uint32_t> blocks,
                   Buffers buffers = Buffers::kSeparate,
                   const std::function<void(size_t done, uint32_t frames)>& afterRun = {});

 private:
  const LilvPlugin* plugin_;
  LilvInstance* instance_ = nullptr;
  std::vector<uint32_t> inputPorts_;
  std::vector<uint32_t> outputPorts_;
  float intensity_ = 0.5f;
  float enabled_ = 1.0f;
  float listenRemoved_ = 0.0f;
  float method_ = Setting(SettingId::kMethod).defaultValue;
  float fundamental_ = Setting(SettingId::kFundamental).defaultValue;
  float latency_ = -1.0f;
  MeterPorts meters_;
};

// What SpectralProcessors fed directly give: one per channel, built for
// `sampleRate`, set to `method` and `fundamental` (by default the
// plug-in's), each fed its whole channel in one call.
// With `learnedFrames`, the offline start: the processor first hears that
// many frames (at most the whole input) and restarts with what it learned.
// With `guide`, the tracking method follows it (the tool's second pass).
Channels ProcessDirectly(const Channels& input, double sampleRate, float intensity,
                         SuppressionMethod method = SuppressionMethod::kTracking,
                         float fundamental = kDefaultFundamental, int64_t learnedFrames = 0,
                         const DroneGuide* guide = nullptr);

// The tool's first pass over `input` (its channels as a file holds them).
DroneGuide FirstPassOver(const Channels& input, double sampleRate, float fundamental = kDefaultFundamental);

// Every channel delayed by `frames` samples, zeros first, as long as before.
Channels Delayed(const Channels& input, size_t frames);

// Index of the first sample where a and b differ (or their lengths), -1
// when they are equal.
int64_t FirstMismatch(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace quelo::test
