// The memory a processor holds, computed from its geometry before anything
// is built, and the bound every host of the effect keeps to.
//
// This is the one place that knows what SpectralProcessor::Init allocates:
// a buffer added to Init, or state that grows with a setting, is added here
// too (a test compares these figures with what Init really allocates).
// Hosts refuse, before they build anything, a stream whose processors would
// exceed kMaxEffectMemoryBytes (dsp/effect_settings.h): the unit's
// initialise, the command-line tool before it creates any output file, and
// the LV2 instantiate (which adds its own dry delays to these figures, see
// lv2::SuppressorInstance::MemoryBytes).
// Pure functions; real-time safe.
#pragma once

#include <cstdint>

#include "dsp/effect_settings.h"

namespace quelo {

// Bytes that SpectralProcessor::Init(baseFrameSize, overlap, padFactor,
// sampleRate) allocates. Expects the arguments Init expects.
int64_t ProcessorMemoryBytes(int64_t baseFrameSize, int64_t overlap, int64_t padFactor, float sampleRate);

// Bytes of `channels` processors built as the effect builds them (the
// configuration of dsp/effect_settings.h) at the rate; 0 for a rate
// IsSupportedSampleRate refuses or no channels.
int64_t EffectMemoryBytes(int64_t channels, double sampleRate);

// True when `channels` processors at the rate stay within the bound.
bool FitsEffectMemory(int64_t channels, double sampleRate);

}  // namespace quelo
