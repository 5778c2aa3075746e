// One running LV2 instance of the drone suppressor: a SpectralProcessor per
// channel behind the LV2 port model.
//
// Contract
// - Ports, for C channels (1 or 2): audio inputs 0 ... C-1, audio outputs
//   C ... 2C-1, the "Intensity" control input 2C, the latency control
//   output 2C+1. The Turtle description lists the same indices.
// - Create builds every processor for one sample rate and is the only call
//   that allocates. It returns null for a rate the processor cannot serve
//   (see IsServedRate) or when memory runs out; it never throws.
// - Activate returns every processor to its just-created state.
// - Run reads "Intensity" once, clamped to [0, 1], writes the latency (the
//   frame size N, by which the output trails the input), and streams any
//   number of frames, 0 included. Any input may share its buffer with any
//   output. Real-time safe: no allocation, no lock, no system call, no
//   exception.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/spectral_processor.h"

namespace quelo::lv2 {

inline constexpr int kMaxChannels = 2;
inline constexpr float kDefaultIntensity = 0.5f;

// True for a positive finite rate whose frame size the FFT accepts
// (8 ... 524288 samples).
bool IsServedRate(double sampleRate);

// NaN and values below 0 give 0; values above 1 give 1.
float ClampIntensity(float intensity);

class SuppressorInstance {
 public:
  static std::unique_ptr<SuppressorInstance> Create(int channels, double sampleRate) noexcept;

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

  int channels_;
  int64_t latencyFrames_;
  std::vector<SpectralProcessor> processors_;
  std::array<const float*, kMaxChannels> inputs_{};
  std::array<float*, kMaxChannels> outputs_{};
  const float* intensityPort_ = nullptr;
  float* latencyPort_ = nullptr;
  std::array<std::array<float, kStageFrames>, kMaxChannels> stage_{};
};

}  // namespace quelo::lv2
