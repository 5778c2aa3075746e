// Frame geometry of the processor for one sample rate.
//
// The frame length is fixed in time rather than in samples: the base frame
// belongs to 44100 Hz and is scaled by the power of two nearest to
// sampleRate / 44100 (ratios are rounded half-up to a whole number before
// the logarithm, so 1.5 rounds up to 2).
// Pure functions; real-time safe.
#pragma once

#include <cstdint>

namespace quelo {

// 2^e or 2^-e chosen from sampleRate / 44100, computed with the processor's
// own single-precision steps.
float RateRatio(double sampleRate);

struct FrameGeometry {
  float rateRatio;
  int64_t frameSize;  // N
  int64_t hop;        // N / overlap
  int64_t retainedInput;  // N - hop: input-queue fill between frames
};

// The geometry Init derives, without building a processor. The output of a
// processor is its input delayed by exactly frameSize samples.
FrameGeometry ComputeFrameGeometry(int64_t baseFrameSize, int64_t overlap, float sampleRate);

// True when a processor built with the configuration of effect_settings.h
// can serve the rate: finite, and a frame size the FFT accepts
// (kMinFrameSize ... kMaxFrameSize), which holds from about 61 Hz to 8 MHz. Hosts refuse other rates before building anything.
bool IsSupportedSampleRate(double sampleRate);

}  // namespace quelo
