// Quelo's own properties, in the range the platform leaves to units (from
// 64000 on): the suppression method and the drone's fundamental, the rows
// kMethod and kFundamental of dsp/effect_settings.h.
//
// Method and fundamental live on the global scope, element 0 (another scope: -10866, another
// element: -10877), are readable and writable at any time, initialised or
// not, and take effect at the next frame of every channel: the kernels read
// them once per render call. Data: 4 bytes. Data of 1 to 3 bytes, no data
// with a size of 0 (the request that removes a value: these properties
// hold none that could go) and a value outside the setting's range are
// refused with -10851. The entry refuses, for every property and before
// the unit sees the request, data with a size of 0 and a size without
// data, with -50. A refusal changes nothing and notifies nobody; a
// successful set notifies the property's listeners.
//
// The unit starts with the median method at 236.5 Hz, whatever default a
// host that offers the choice uses, so an instance that no host configures
// renders and saves exactly as before these properties existed. Its saved
// state carries a setting only while it differs from that start (see
// quelo.h).
#pragma once

#include "platform/audio_unit_properties.h"

namespace quelo {

// UInt32: a SuppressionMethod, 0 median, 1 tracking.
inline constexpr AudioUnitPropertyID kQueloProperty_Method = 64000;
// Float32: the fundamental in Hz, 40 ... 1000.
inline constexpr AudioUnitPropertyID kQueloProperty_Fundamental = 64001;

// UInt32, set only: the offline start. A host that has rendered a stream's
// first seconds (a file's) sets it (any value) on the initialised unit;
// before the next render every channel returns to the stream's start
// keeping what it learned (SpectralProcessor::RestartWithWhatWasLearned),
// and the host then renders the stream again from its first sample, clean
// from the first frame. Uninitialised: -10867. A get answers 1 while the
// restart waits for the next render, else 0. Not part of the saved state.
inline constexpr AudioUnitPropertyID kQueloProperty_OfflineStart = 64002;

// const DroneGuide* (dsp/analysis/drone_guide.h; pointer-sized data): the
// tool's first pass over the whole stream, which the tracking method then
// follows (SpectralProcessor::SetGuide); nullptr, the start, leaves it to
// its own causal decisions. The host keeps the guide alive until it sets
// nullptr again or closes the unit; every channel takes it up at its next
// render call. Readable and writable at any time; data of another size:
// -10851. Not part of the saved state, and not announced to other hosts.
inline constexpr AudioUnitPropertyID kQueloProperty_DroneGuide = 64003;

}  // namespace quelo
