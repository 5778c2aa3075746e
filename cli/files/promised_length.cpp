#include "cli/files/promised_length.h"

#include <sndfile.h>

#include <cstring>

#include "cli/files/file_bytes.h"

namespace quelo::cli {
namespace {




bool Is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Bytes of one sample of a whole-byte encoding; 0 for the others.
int BytesPerSample(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

// The size of the audio data in bytes, as the header states it.
using DataSize = std::optional<uint64_t>;

// RIFF (WAV, WAVEX) and RF64: the data chunk, whose size RF64 keeps in ds64.
DataSize RiffData(FileBytes& h, bool rf64) {
  uint64_t ds64Size = 0;
  unsigned char chunk[8], body[16];
  for (uint64_t at = 12; h.Read(at, chunk, 8);) {
    const uint64_t size = LittleEndian(chunk + 4, 4);
    if (Is(chunk, "ds64") && h.Read(at + 8, body, 16)) ds64Size = LittleEndian(body + 8, 8);
    if (Is(chunk, "data")) {
      if (rf64 && size == 0xFFFFFFFFu) return ds64Size ? DataSize(ds64Size) : std::nullopt;
      return size == 0 || size == 0xFFFFFFFFu ? std::nullopt : DataSize(size);
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// W64: chunks named by GUIDs (the first four bytes spell the name), sizes
// of 64 bits that count the 24-byte chunk header, data aligned to 8 bytes.
DataSize W64Data(FileBytes& h) {
  unsigned char chunk[24];
  for (uint64_t at = 40; h.Read(at, chunk, 24);) {
    const uint64_t size = LittleEndian(chunk + 16, 8);
    if (size < 24) return std::nullopt;
    if (Is(chunk, "data")) return size - 24;
    at += (size + 7) & ~uint64_t{7};
  }
  return std::nullopt;
}

// AU: the data size at byte 8, in the header's own byte order.
DataSize AuData(FileBytes& h) {
  unsigned char header[12];
  if (!h.Read(0, header, 12)) return std::nullopt;
  const uint64_t size = Is(header, ".snd") ? BigEndian(header + 8, 4) : LittleEndian(header + 8, 4);
  return size == 0xFFFFFFFFu ? std::nullopt : DataSize(size);
}

// CAF: the data chunk (64-bit signed size, -1 while open) starts with a
// 4-byte edit count.
DataSize CafData(FileBytes& h) {
  unsigned char chunk[12];
  for (uint64_t at = 8; h.Read(at, chunk, 12);) {
    const auto size = static_cast<int64_t>(BigEndian(chunk + 4, 8));
    if (Is(chunk, "data")) return size < 4 ? std::nullopt : DataSize(uint64_t(size) - 4);
    if (size < 0) return std::nullopt;
    at += 12 + uint64_t(size);
  }
  return std::nullopt;
}

// AIFF and AIFF-C: the frame count of COMM, for every encoding.
std::optional<int64_t> AiffFrames(FileBytes& h) {
  unsigned char chunk[8], body[6];
  for (uint64_t at = 12; h.Read(at, chunk, 8);) {
    const uint64_t size = BigEndian(chunk + 4, 4);
    if (Is(chunk, "COMM")) return h.Read(at + 8, body, 6) ? std::optional<int64_t>(BigEndian(body + 2, 4)) : std::nullopt;
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// The body of the first RIFF chunk `id` after the form header: its offset
// and size.
struct Chunk {
  uint64_t at, size;
};
// RIFF and AIFF chunks alike: an id, a 32-bit size (little- or
// big-endian), the body padded to an even length.
std::optional<Chunk> PaddedChunk(FileBytes& h, const char* id, bool bigEndian) {
  unsigned char chunk[8];
  for (uint64_t at = 12; h.Read(at, chunk, 8);) {
    const uint64_t size = bigEndian ? BigEndian(chunk + 4, 4) : LittleEndian(chunk + 4, 4);
    if (Is(chunk, id)) return Chunk{at + 8, size};
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

std::optional<Chunk> RiffChunk(FileBytes& h, const char* id) { return PaddedChunk(h, id, false); }

std::optional<Chunk> W64Chunk(FileBytes& h, const char* id) {
  unsigned char chunk[24];
  for (uint64_t at = 40; h.Read(at, chunk, 24);) {
    const uint64_t size = LittleEndian(chunk + 16, 8);
    if (size < 24) return std::nullopt;
    if (Is(chunk, id)) return Chunk{at + 24, size - 24};
    at += (size + 7) & ~uint64_t{7};
  }
  return std::nullopt;
}

std::optional<Chunk> AiffChunk(FileBytes& h, const char* id) { return PaddedChunk(h, id, true); }

// wSamplesPerBlock of a WAVEFORMATEX: after cbSize, at byte 18 of "fmt ".
std::optional<int64_t> SamplesPerBlock(FileBytes& h, const std::optional<Chunk>& format) {
  unsigned char field[2];
  if (!format || format->size < 20 || !h.Read(format->at + 18, field, 2)) return std::nullopt;
  const auto frames = int64_t(LittleEndian(field, 2));
  return frames > 0 ? std::optional<int64_t>(frames) : std::nullopt;
}

}  // namespace

std::optional<int64_t> FramesPerBlock(const std::string& path, int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (subtype != SF_FORMAT_IMA_ADPCM && subtype != SF_FORMAT_MS_ADPCM && subtype != SF_FORMAT_GSM610)
    return std::nullopt;
  FileBytes header(path);
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: return SamplesPerBlock(header, RiffChunk(header, "fmt "));
    case SF_FORMAT_W64: return SamplesPerBlock(header, W64Chunk(header, "fmt "));
    case SF_FORMAT_AIFF: return subtype == SF_FORMAT_IMA_ADPCM ? std::optional<int64_t>(64) : std::nullopt;  // "ima4"
    default: return std::nullopt;
  }
}

bool HoldsTheDataItStates(const std::string& path, int format) {
  FileBytes header(path);
  std::optional<Chunk> data;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: data = RiffChunk(header, "data"); break;
    case SF_FORMAT_W64: data = W64Chunk(header, "data"); break;
    case SF_FORMAT_AIFF: data = AiffChunk(header, "SSND"); break;
    default: return true;
  }
  unsigned char last;
  return data && (data->size == 0 || header.Read(data->at + data->size - 1, &last, 1));
}

std::optional<int64_t> PromisedFrames(const std::string& path, int format, int channels) {
  FileBytes header(path);
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_AIFF) return AiffFrames(header);
  DataSize bytes;
  switch (major) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: bytes = RiffData(header, false); break;
    case SF_FORMAT_RF64: bytes = RiffData(header, true); break;
    case SF_FORMAT_W64: bytes = W64Data(header); break;
    case SF_FORMAT_AU: bytes = AuData(header); break;
    case SF_FORMAT_CAF: bytes = CafData(header); break;
    default: return std::nullopt;
  }
  const int64_t frameBytes = int64_t{BytesPerSample(format & SF_FORMAT_SUBMASK)} * channels;
  if (!bytes || frameBytes <= 0) return std::nullopt;
  return static_cast<int64_t>(*bytes / static_cast<uint64_t>(frameBytes));
}

}  // namespace quelo::cli
