// An Ogg file walked page by page before libsndfile decodes it (libogg
// checks every page's checksum). libsndfile decodes a stream cut short as
// far as its last whole page and does not say that the end is missing; it
// decodes across a hole (a page that fails its checksum, or one missing)
// without a word; and refusing a Vorbis stream whose headers are cut off
// or malformed, it keeps 5,784 bytes of them for good (libsndfile 1.2.0).
// This walk tells the three apart first.
#pragma once

#include <cstdint>
#include <string>

namespace quelo::cli {

struct OggStreamCheck {
  enum class End : char {
    kComplete,  // every stream that begins ends, and no page is missing
    kCutShort,  // the file ends in a page cut off, or before a stream's last page
    kDamaged,   // a hole before the end
  };
  End end = End::kComplete;
  int64_t holeAt = 0;  // with kDamaged: the byte where the first hole starts
  // The first stream is Vorbis and its three headers are not all there
  // whole, or its first does not decode, or the file holds no whole page:
  // libsndfile would refuse it (and keep what it allocated for a Vorbis
  // stream).
  bool vorbisHeadersUnusable = false;
};

// Whether the file at `path` begins with an Ogg page's capture pattern.
bool BeginsAsOgg(const std::string& path);

// Never throws: a file that cannot be read is reported cut short at its
// start.
OggStreamCheck CheckOggStream(const std::string& path);

}  // namespace quelo::cli
