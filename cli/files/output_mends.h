// Two outputs libsndfile gets wrong at the edges, mended on the finished
// file (its descriptor, after sf_close and before it is flushed to disk):
// - FLAC with no frames: libsndfile writes nothing at all, a 0-byte file no
//   reader opens. It becomes the smallest valid stream: the "fLaC" marker
//   and a STREAMINFO block of 0 samples.
// - AIFF holding an odd number of 1-byte frames (8-bit mono): the pad byte
//   after the sound data is counted in the SSND size and in the frame
//   count of COMM, so readers see one frame more. Both are set back.
// Each returns false when the file could not be rewritten (an I/O error).
#pragma once

#include <cstdint>

namespace quelo::cli {

// `bitsPerSample` 8 to 24, `channels` 1 to 8.
bool WriteEmptyFlac(int fd, int sampleRate, int channels, int bitsPerSample);

// True when an AIFF of this shape needs MendOddByteAiff.
bool AiffCountsItsPadByte(int channels, int bytesPerSample, int64_t frames);
bool MendOddByteAiff(int fd, int64_t frames);

}  // namespace quelo::cli
