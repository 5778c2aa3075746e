#include "cli/files/output_mends.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace quelo::cli {
namespace {

void PutBigEndian(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

uint32_t BigEndian32(const unsigned char* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

bool WriteAt(int fd, const void* data, size_t size, off_t offset) {
  return pwrite(fd, data, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

bool WriteEmptyFlac(int fd, int sampleRate, int channels, int bitsPerSample) {
  std::array<unsigned char, 42> stream{};
  std::memcpy(stream.data(), "fLaC", 4);
  stream[4] = 0x80;                  // last metadata block, type 0 (STREAMINFO)
  PutBigEndian(&stream[5], 34, 3);   // its length
  unsigned char* info = &stream[8];
  PutBigEndian(info, 4096, 2);       // minimum and maximum block size
  PutBigEndian(info + 2, 4096, 2);
  // Frame sizes unknown (0); then rate (20 bits), channels - 1 (3),
  // bits - 1 (5), total samples (36) = 0; the MD5 stays zero (unset).
  const uint64_t packed = (uint64_t(sampleRate) << 44) | (uint64_t(channels - 1) << 41) |
                          (uint64_t(bitsPerSample - 1) << 36);
  PutBigEndian(info + 10, packed, 8);
  return ftruncate(fd, 0) == 0 && WriteAt(fd, stream.data(), stream.size(), 0);
}

bool AiffCountsItsPadByte(int channels, int bytesPerSample, int64_t frames) {
  return channels == 1 && bytesPerSample == 1 && frames % 2 == 1;
}

bool MendOddByteAiff(int fd, int64_t frames) {
  // FORM header, then chunks: id, big-endian size, data padded to even.
  off_t at = 12;
  bool comm = false, ssnd = false;
  unsigned char header[8];
  while (!(comm && ssnd) && pread(fd, header, 8, at) == 8) {
    const uint32_t size = BigEndian32(header + 4);
    unsigned char field[4];
    if (std::memcmp(header, "COMM", 4) == 0) {
      PutBigEndian(field, uint64_t(frames), 4);  // numSampleFrames, after numChannels
      if (!WriteAt(fd, field, 4, at + 8 + 2)) return false;
      comm = true;
    } else if (std::memcmp(header, "SSND", 4) == 0) {
      PutBigEndian(field, uint64_t(8 + frames), 4);  // offset and block size, then the samples
      if (!WriteAt(fd, field, 4, at + 4)) return false;
      ssnd = true;
    }
    at += 8 + static_cast<off_t>(size) + (size & 1);
  }
  return comm && ssnd;
}

}  // namespace quelo::cli
