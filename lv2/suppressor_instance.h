// One running LV2 instance of the drone suppressor: a SpectralProcessor per
// channel behind the LV2 port model.
//
// Contract
// - Ports, for C channels (1 or 2): audio inputs 0 ... C-1, audio outputs
//   C ... 2C-1, then the control ports at PortIndex(C, ControlPort). The
//   Turtle description lists the same indices, and the settings' names,
//   ranges and defaults of dsp/effect_settings.h. An unconnected control
//   input reads as its default.
// - Create builds every processor and dry delay for one sample rate and is
//   the only call that allocates, MemoryBytes in all. It returns null for a
//   rate the processor cannot serve (see IsSupportedSampleRate), for an
//   instance beyond kMaxEffectMemoryBytes, or when memory runs out; it never
//   throws.
// - Activate returns every processor, delay and meter to its just-created
//   state; the next Run takes the output mode of its ports without a fade.
// - Run reads the control inputs once: "Intensity" clamped to its range,
//   "Enabled" (lv2:enabled) and "Listen to what is removed" on when above
//   0, "Method" (MethodFor) and "Fundamental" (FundamentalFor, then
//   clamped to its range by SpectralProcessor::SetFundamental). The
//   processors take a new method or fundamental up at their next frame,
//   without a restart, so Run passes both on every call. It writes the
//   latency (the frame size N, by which the output trails the input) and
//   streams any number of frames, 0 included. Enabled, the
//   outputs carry the processed signal, or with "Listen" on the input
//   delayed by N minus the processed signal; bypassed, the input delayed by
//   N. The processors run in every mode, and a change of mode fades over
//   20 ms (OutputMix). Any input may share its buffer with any output.
//   Last, it writes the meters (ActivityMeters, once per call): the level
//   of what the processors take out of the delayed input (in every mode),
//   and what the tracking method holds. Unconnected outputs are skipped.
//   Real-time safe: no allocation, no lock, no system call, no exception.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/effect_settings.h"
#include "dsp/spectral_processor.h"
#include "lv2/activity_meters.h"
#include "lv2/delay_line.h"
#include "lv2/output_mix.h"

namespace quelo::lv2 {

inline constexpr int kMaxChannels = 2;

// The control ports, after the 2C audio ports, in the order of lv2:index.
// New ports go at the end: hosts keep port indices from one version to the
// next.
enum class ControlPort : uint32_t {
  kIntensity,      // input: SettingId::kIntensity
  kLatency,        // output: the frame size N, in frames
  kEnabled,        // input: lv2:enabled
  kListenRemoved,  // input: a toggle
  kMethod,         // input: SettingId::kMethod
  kFundamental,    // input: SettingId::kFundamental, Hz
  kRemovedLevel,   // output meter: MeterReading::removedDb
  kHeldFundamental,    // output meter: MeterReading::fundamental, Hz
  kAdmittedHarmonics,  // output meter: MeterReading::harmonics
  kDroneHeld,          // output meter: MeterReading::droneHeld, a toggle
  kCount
};

// lv2:index of a control port of the plug-in with `channels` channels.
constexpr uint32_t PortIndex(int channels, ControlPort port) {
  return 2 * static_cast<uint32_t>(channels) + static_cast<uint32_t>(port);
}

// NaN and values below the minimum give the minimum; values above the
// maximum give the maximum.
float ClampIntensity(float intensity);

// The output mode that the "Enabled" and "Listen" port values select (a
// toggle is on above 0, as LV2 defines it).
OutputMode OutputModeFor(float enabled, float listenRemoved);

// The method the "Method" port's value selects: the nearest of its
// enumerated values (0 median, 1 tracking); NaN gives the setting's
// default.
SuppressionMethod MethodFor(float value);

// The fundamental the "Fundamental" port's value asks for, in Hz, before
// the processor clamps it to its range: 0 or below (no frequency; hosts
// that leave a port unset write 0) and NaN give the setting's default.
float FundamentalFor(float value);

class SuppressorInstance {
 public:
  static std::unique_ptr<SuppressorInstance> Create(int channels, double sampleRate) noexcept;
  // Bytes Create allocates: the processors (EffectMemoryBytes), a dry delay
  // of N samples per channel and the instance itself. 0 for a channel count
  // outside 1 ... kMaxChannels or a rate IsSupportedSampleRate refuses.
  // With at most two channels even the largest frame stays far within the
  // bound (about 141 MB at 8 MHz); the check keeps it so as the plug-in
  // grows.
  static int64_t MemoryBytes(int channels, double sampleRate);

  void ConnectPort(uint32_t index, void* data) noexcept;
  void Activate() noexcept;
  void Run(uint32_t frames) noexcept;

  int64_t LatencyFrames() const { return latencyFrames_; }

 private:
  // Inputs are copied here chunk by chunk before processing, so that an
  // output sharing its buffer with another channel's input cannot
  // overwrite that input before it is read.
  static constexpr uint32_t kStageFrames = 256;

  SuppressorInstance(int channels, double sampleRate);
  void ProcessChunk(uint32_t offset, uint32_t frames, float intensity) noexcept;
  void WriteMeters() const noexcept;
  static float Read(const float* port, float fallback) { return port ? *port : fallback; }

  int channels_;
  int64_t latencyFrames_;
  std::vector<SpectralProcessor> processors_;
  std::vector<DelayLine> dryDelays_;  // the input delayed by N, per channel
  OutputMix mix_;
  ActivityMeters meters_;
  std::array<double, kMaxChannels> removedEnergy_{};  // of the block so far, per channel
  bool settleMode_ = true;  // the next Run jumps to its mode instead of fading
  std::array<const float*, kMaxChannels> inputs_{};
  std::array<float*, kMaxChannels> outputs_{};
  const float* intensityPort_ = nullptr;
  float* latencyPort_ = nullptr;
  const float* enabledPort_ = nullptr;
  const float* listenRemovedPort_ = nullptr;
  const float* methodPort_ = nullptr;
  const float* fundamentalPort_ = nullptr;
  float* removedLevelPort_ = nullptr;
  float* heldFundamentalPort_ = nullptr;
  float* admittedHarmonicsPort_ = nullptr;
  float* droneHeldPort_ = nullptr;
  std::array<std::array<float, kStageFrames>, kMaxChannels> stage_{};
  std::array<std::array<float, kStageFrames>, kMaxChannels> dry_{};
};

}  // namespace quelo::lv2
