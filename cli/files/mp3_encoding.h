// How an MP3 output is encoded: libsndfile's MPEG layer III encoder takes a
// bit-rate mode (constant, average, variable) and a compression level from
// 0 (the highest bit rate or quality) to 1 (the lowest). An MP3 input's
// mode is kept (its Xing frame tells a constant bit rate from a variable
// one), with its LAME quality step where it records one, else the level
// nearest its average bit rate; any other input gets variable bit rate at
// LAME's quality step 2 (about 190 kbit/s).
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/files/sound_file.h"

namespace quelo::cli {

struct Mp3Encoding {
  int bitrateMode = SF_BITRATE_MODE_VARIABLE;
  double compressionLevel = 0.2;  // variable bit rate: about 190 kbit/s
};

// The level at which a constant (or average) bit rate comes out nearest
// `kbps` at `sampleRate`: libsndfile spreads the levels evenly over the
// bit rates that rate's MPEG version has (32-320 kbit/s from 32 kHz up,
// 8-160 from 16 kHz, 8-64 below).
double ConstantBitrateLevel(double kbps, int sampleRate);
// The variable-bit-rate level whose typical average is `kbps` (level 0 is
// about 245 kbit/s, 0.5 about 130, 0.9 about 65): a tenth of LAME's
// quality step, 0 to 9.
double VariableBitrateLevel(double kbps);

// The average bit rate of the MPEG stream in the file at `path` holding
// `seconds` of sound: its bytes without the ID3 tags at its ends. None when
// the file's size or length is unknown.
std::optional<double> AverageKbps(const std::string& path, double seconds);

Mp3Encoding Mp3EncodingFor(const SoundFileReader& source);

// Sets `output`'s encoder for `source`; before the first samples are
// written. Does nothing unless `output` is MPEG.
void ApplyMp3Encoding(SNDFILE* output, int outputFormat, const SoundFileReader& source);

}  // namespace quelo::cli
