// Choosing the libsndfile format of an output file: the container follows
// the file name's extension, the sample format follows the input's where the
// container has it, else the nearest one it has.
#pragma once

#include <optional>
#include <string>

namespace quelo::cli {

// The major format (SF_FORMAT_WAV, ...) for a file name's extension, or none
// when libsndfile cannot write that extension. Where the extension also names
// the codec (".opus") the subtype bits are set as well.
std::optional<int> MajorFormatForPath(const std::string& path);

// The full format (major | subtype) for writing `channels` x `sampleRate`
// into `major`, closest to the input's subtype; none when nothing fits.
// Order of preference: the input's subtype; float -> double, 32, 24, 16 bit;
// 24-bit -> 32-bit, float, 16-bit; 16-bit and coded input -> 16, 24, 32 bit,
// float; at last the container's own codec (Vorbis, Opus, MPEG).
std::optional<int> OutputFormat(int major, int inputSubtype, int channels, int sampleRate);

// True when the subtype stores integers, so that samples beyond full scale clip.
bool IsIntegerSubtype(int subtype);

}  // namespace quelo::cli
