// How much of a file's tags TagLib would take in, measured from the
// container's own sizes before TagLib parses any of it: TagLib holds every
// field in objects tens of times the size of its bytes (400,000 ID3 frames
// of a 7.9 MB WAV took 935 MB), so tags beyond these bounds are not
// copied at all, and the tool says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelo::cli {

inline constexpr int64_t kMostCopiedTagFields = 10000;
inline constexpr int64_t kMostCopiedTagBytes = int64_t{32} << 20;

struct TagLoad {
  int64_t fields = 0;  // ID3 frames, Vorbis comments, RIFF INFO fields, FLAC pictures
  int64_t bytes = 0;   // the tag chunks, blocks or packets that hold them
  const char* kind = "tag fields";  // what the fields are, for the message
};

// The tags of the file at `path`, read as libsndfile format `format`: the
// ID3v2 tag and RIFF INFO list of WAV, AIFF and MP3 files, the Vorbis
// comment and pictures of FLAC, the comment header of Ogg Vorbis and
// Opus. Never throws; what cannot be read counts as nothing.
TagLoad MeasureTags(const std::string& path, int format);

// Why the tags measured are not copied (a message to show after the
// output's name), or none when they are within the bounds.
std::optional<std::string> TagsBeyondBounds(const TagLoad& load);

}  // namespace quelo::cli
