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

// The container to write for an extension's `major` when the input is in
// `inputMajor`: a ".wav" output of a WAVE_FORMAT_EXTENSIBLE or RF64 input
// keeps that container (its channel mask, its size beyond 4 GiB).
int ContainerFor(int major, int inputMajor);

// Why `major` cannot hold `channels` x `sampleRate`, in words fit for the
// user; an Opus output names the rates it holds and suggests one.
std::string RefusalReason(int major, int channels, int sampleRate);

// The full format (major | subtype) for writing `channels` x `sampleRate`
// into `major`, closest to the input's subtype; none when nothing fits.
// Order of preference: the input's subtype; float -> double, 32, 24, 16 bit;
// 24-bit -> 32-bit, float, 16-bit; 16-bit and coded input -> 16, 24, 32 bit,
// float; at last the container's own codec (Vorbis, Opus, MPEG layer III,
// the only layer libsndfile encodes). A lossy
// codec of the input (MPEG, Vorbis, Opus) is never carried into another
// container: the output gets the nearest PCM encoding.
std::optional<int> OutputFormat(int major, int inputSubtype, int channels, int sampleRate);

// True when the subtype stores integers, so that samples beyond full scale clip.
bool IsIntegerSubtype(int subtype);

}  // namespace quelo::cli
