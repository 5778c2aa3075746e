#include "cli/files/tag_bounds.h"

#include <ogg/ogg.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "cli/files/file_bytes.h"

namespace quelo::cli {
namespace {




uint64_t Synchsafe(const unsigned char* p) {
  return (uint64_t(p[0] & 0x7F) << 21) | (uint64_t(p[1] & 0x7F) << 14) | (uint64_t(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}

// The frames of the ID3v2 tag at `at`; its whole size into `bytes`.
int64_t Id3Frames(FileBytes& file, uint64_t at, int64_t* bytes) {
  unsigned char header[10];
  if (!file.Read(at, header, 10) || std::memcmp(header, "ID3", 3) != 0) return 0;
  const int version = header[3];
  const uint64_t size = Synchsafe(header + 6);
  *bytes += int64_t(size) + 10;
  if (int64_t(size) > kMostCopiedTagBytes) return 0;  // beyond the bounds already
  const std::vector<unsigned char> tag = file.Read(at + 10, size);
  size_t p = 0;
  if ((header[5] & 0x40) && tag.size() >= 4)  // an extended header
    p = version == 4 ? size_t(Synchsafe(tag.data())) : size_t(BigEndian(tag.data(), 4)) + 4;
  const size_t frameHeader = version == 2 ? 6 : 10;
  int64_t frames = 0;
  while (p + frameHeader <= tag.size() && tag[p] != 0) {
    const uint64_t body = version == 2 ? BigEndian(&tag[p + 3], 3) : version == 4 ? Synchsafe(&tag[p + 4]) : BigEndian(&tag[p + 4], 4);
    ++frames;
    p += frameHeader + size_t(body);
  }
  return frames;
}

// RIFF (little-endian sizes) or AIFF (big-endian) chunks after the form
// header: the ID3 chunk and, in RIFF, the INFO list.
TagLoad ChunkTags(FileBytes& file, bool riff) {
  TagLoad load;
  load.kind = "ID3 frames and INFO fields";
  unsigned char chunk[12];
  for (uint64_t at = 12; file.Read(at, chunk, 8);) {
    const uint64_t size = riff ? LittleEndian(chunk + 4, 4) : BigEndian(chunk + 4, 4);
    if (std::memcmp(chunk, "id3 ", 4) == 0 || std::memcmp(chunk, "ID3 ", 4) == 0) {
      load.fields += Id3Frames(file, at + 8, &load.bytes);
    } else if (riff && std::memcmp(chunk, "LIST", 4) == 0 && file.Read(at + 8, chunk + 8, 4) &&
               std::memcmp(chunk + 8, "INFO", 4) == 0) {
      load.bytes += int64_t(size);
      unsigned char field[8];
      for (uint64_t f = at + 12; f + 8 <= at + 8 + size && file.Read(f, field, 8);) {
        ++load.fields;
        const uint64_t length = LittleEndian(field + 4, 4);
        f += 8 + length + (length & 1);
      }
    }
    at += 8 + size + (size & 1);
  }
  return load;
}

// FLAC's metadata blocks: the Vorbis comment's count, and every picture.
TagLoad FlacTags(FileBytes& file) {
  TagLoad load;
  load.kind = "Vorbis comments and pictures";
  unsigned char header[10];
  uint64_t at = 0;
  if (file.Read(0, header, 10) && std::memcmp(header, "ID3", 3) == 0) at = 10 + Synchsafe(header + 6);
  if (!file.Read(at, header, 4) || std::memcmp(header, "fLaC", 4) != 0) return load;
  for (at += 4; file.Read(at, header, 4);) {
    const int type = header[0] & 0x7F;
    const uint64_t length = BigEndian(header + 1, 3);
    unsigned char field[4];
    if (type == 4 && file.Read(at + 4, field, 4)) {  // VORBIS_COMMENT: vendor, then the count
      load.bytes += int64_t(length);
      // Each comment takes at least its 4-byte length: a larger count is not what the block holds.
      if (file.Read(at + 8 + LittleEndian(field, 4), field, 4))
        load.fields += std::min<int64_t>(int64_t(LittleEndian(field, 4)), int64_t(length / 4));
    } else if (type == 6) {  // PICTURE
      load.bytes += int64_t(length);
      ++load.fields;
    }
    if (header[0] & 0x80) break;  // the last block
    at += 4 + length;
  }
  return load;
}

// Ogg: the first stream's second packet, its comment header: its size
// from the lacing values and its count from its first bytes, without
// assembling it.
TagLoad OggTags(FileBytes& file) {
  TagLoad load;
  load.kind = "Vorbis comments";
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::vector<unsigned char> start;  // the packet's first bytes
  int serial = 0, packet = 0;
  bool first = true, done = false;
  while (!done) {
    ogg_page page;
    const long found = ogg_sync_pageseek(&sync, &page);
    if (found == 0) {
      char* buffer = ogg_sync_buffer(&sync, 1 << 16);
      file.Stream().read(buffer, 1 << 16);
      const auto got = file.Stream().gcount();
      if (got <= 0) break;
      ogg_sync_wrote(&sync, long(got));
      continue;
    }
    if (found < 0) continue;
    if (first) serial = ogg_page_serialno(&page), first = false;
    if (ogg_page_serialno(&page) != serial) continue;
    const unsigned char* body = page.body;
    for (int s = 0; s < page.header[26] && !done; ++s) {
      const int lacing = page.header[27 + s];
      if (packet == 1) {
        load.bytes += lacing;
        for (int i = 0; i < lacing && start.size() < 4096; ++i) start.push_back(body[i]);
      }
      body += lacing;
      if (lacing < 255) done = ++packet == 2;
    }
  }
  ogg_sync_clear(&sync);
  // "\x03vorbis" or "OpusTags", the vendor's length and name, the count.
  const size_t magic = start.size() >= 8 && std::memcmp(start.data(), "OpusTags", 8) == 0 ? 8 : 7;
  if (start.size() >= magic + 4) {
    const uint64_t vendor = LittleEndian(&start[magic], 4);
    if (magic + 8 + vendor <= start.size())
      load.fields = std::min<int64_t>(int64_t(LittleEndian(&start[magic + 4 + vendor], 4)), load.bytes / 4);
    else load.fields = kMostCopiedTagFields + 1;  // a vendor string of kilobytes: taken as beyond
  }
  return load;
}

}  // namespace

TagLoad MeasureTags(const std::string& path, int format) {
  FileBytes file(path);
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: return ChunkTags(file, true);
    case SF_FORMAT_AIFF: return ChunkTags(file, false);
    case SF_FORMAT_FLAC: return FlacTags(file);
    case SF_FORMAT_OGG: return OggTags(file);
    case SF_FORMAT_MPEG: {
      TagLoad load;
      load.kind = "ID3 frames";
      load.fields = Id3Frames(file, 0, &load.bytes);
      return load;
    }
    default: return {};
  }
}

std::optional<std::string> TagsBeyondBounds(const TagLoad& load) {
  if (load.fields <= kMostCopiedTagFields && load.bytes <= kMostCopiedTagBytes) return std::nullopt;
  char text[256];
  std::snprintf(text, sizeof text,
                "the input's tags were not copied: %lld %s in %.1f MiB, beyond the %lld fields or %lld MiB "
                "the tool copies",
                static_cast<long long>(load.fields), load.kind, double(load.bytes) / double(1 << 20),
                static_cast<long long>(kMostCopiedTagFields), static_cast<long long>(kMostCopiedTagBytes >> 20));
  return std::string(text);
}

}  // namespace quelo::cli
