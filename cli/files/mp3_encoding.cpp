#include "cli/files/mp3_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace quelo::cli {
namespace {

// The size of an ID3v2 tag at the file's start (its header says, in 7-bit
// bytes; a footer adds 10 bytes), 0 without one.
int64_t Id3v2Bytes(std::ifstream& file) {
  std::array<unsigned char, 10> header{};
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return 0;
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
  int64_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (header[i] & 0x7F);
  return 10 + size + ((header[5] & 0x10) ? 10 : 0);
}

// 128 bytes for an ID3v1 tag at the file's end, else 0.
int64_t Id3v1Bytes(std::ifstream& file, int64_t size) {
  if (size < 128) return 0;
  char tag[3] = {};
  file.clear();
  file.seekg(size - 128);
  return file.read(tag, 3) && tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G' ? 128 : 0;
}

// What the stream's first frame (after an ID3v2 tag) says of its encoding
// when it is a Xing frame: encoders write one at the start, named "Info"
// for a constant bit rate and "Xing" for a variable one (the decoder takes
// either for variable), and LAME records its quality step in it.
struct XingFrame {
  bool found = false;
  bool constant = false;
  std::optional<int> lameQualityStep;  // 0 (best) to 9
};

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

XingFrame ReadXingFrame(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const int64_t start = Id3v2Bytes(file);
  std::string head(256, '\0');
  file.clear();
  file.seekg(start);
  XingFrame xing;
  if (!file.read(head.data(), std::streamsize(head.size()))) return xing;
  const bool sync = static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
  size_t at = std::min(head.find("Info", 4), head.find("Xing", 4));
  if (!sync || at > 64) return xing;
  xing.found = true;
  xing.constant = head.compare(at, 4, "Info") == 0;
  // Flags, then the fields they announce: frames, bytes, a 100-byte table,
  // the quality (100 - 10 x step - the encoder's own speed setting), then
  // the encoder's name.
  const uint32_t flags = BigEndian32(head, at + 4);
  at += 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0);
  if ((flags & 8) && at + 8 <= head.size() && head.compare(at + 4, 4, "LAME") == 0) {
    const uint32_t quality = BigEndian32(head, at);
    if (quality <= 100) xing.lameQualityStep = std::min(9, int(100 - quality) / 10);
  }
  return xing;
}

}  // namespace

double ConstantBitrateLevel(double kbps, int sampleRate) {
  const auto [lowest, highest] = sampleRate >= 32000   ? std::pair{32.0, 320.0}
                                 : sampleRate >= 16000 ? std::pair{8.0, 160.0}
                                                       : std::pair{8.0, 64.0};
  return std::clamp((highest - kbps) / (highest - lowest), 0.0, 1.0);
}

double VariableBitrateLevel(double kbps) {
  // Typical averages of the encoder's ten quality steps, best first.
  constexpr double kAverage[] = {245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
  constexpr int kSteps = int(std::size(kAverage));
  if (kbps >= kAverage[0]) return 0;
  for (int i = 1; i < kSteps; ++i)
    if (kbps >= kAverage[i]) return (i - (kbps - kAverage[i]) / (kAverage[i - 1] - kAverage[i])) / 10;
  return (kSteps - 1) / 10.0;  // the encoder refuses level 1 for a variable bit rate
}

std::optional<double> AverageKbps(const std::string& path, double seconds) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file || !(seconds > 0)) return std::nullopt;
  const int64_t size = file.tellg();
  const int64_t audio = size - Id3v2Bytes(file) - Id3v1Bytes(file, size);
  if (size <= 0 || audio <= 0) return std::nullopt;
  return double(audio) * 8 / seconds / 1000;
}

Mp3Encoding Mp3EncodingFor(const SoundFileReader& source) {
  Mp3Encoding encoding;
  if (source.MajorFormat() != SF_FORMAT_MPEG || source.SampleRate() <= 0) return encoding;
  const XingFrame xing = ReadXingFrame(source.ReopenablePath());
  const int mode = xing.constant ? SF_BITRATE_MODE_CONSTANT : sf_command(source.Handle(), SFC_GET_BITRATE_MODE, nullptr, 0);
  if (mode < SF_BITRATE_MODE_CONSTANT || mode > SF_BITRATE_MODE_VARIABLE) return encoding;
  if (mode == SF_BITRATE_MODE_VARIABLE && xing.lameQualityStep) {
    encoding.compressionLevel = *xing.lameQualityStep / 10.0;
    return encoding;
  }
  const auto kbps = AverageKbps(source.ReopenablePath(), double(source.Frames()) / source.SampleRate());
  if (!kbps) return encoding;
  encoding.bitrateMode = mode;
  encoding.compressionLevel =
      mode == SF_BITRATE_MODE_VARIABLE ? VariableBitrateLevel(*kbps) : ConstantBitrateLevel(*kbps, source.SampleRate());
  return encoding;
}

void ApplyMp3Encoding(SNDFILE* output, int outputFormat, const SoundFileReader& source) {
  if ((outputFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) return;
  Mp3Encoding encoding = Mp3EncodingFor(source);
  sf_command(output, SFC_SET_BITRATE_MODE, &encoding.bitrateMode, sizeof encoding.bitrateMode);
  sf_command(output, SFC_SET_COMPRESSION_LEVEL, &encoding.compressionLevel, sizeof encoding.compressionLevel);
}

}  // namespace quelo::cli
