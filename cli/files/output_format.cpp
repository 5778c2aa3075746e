#include "cli/files/output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <filesystem>
#include <utility>
#include <vector>

namespace quelo::cli {
namespace {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Extensions whose container is not simply libsndfile's own name for it.
const std::vector<std::pair<const char*, int>>& KnownExtensions() {
  static const std::vector<std::pair<const char*, int>> table = {
      {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV},  {"aif", SF_FORMAT_AIFF},
      {"aiff", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
      {"ogg", SF_FORMAT_OGG},   {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}, {"caf", SF_FORMAT_CAF},
      {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},    {"mp3", SF_FORMAT_MPEG},
  };
  return table;
}

// The first of libsndfile's major formats (or subtypes) that `accept`s.
template <typename Accept>
std::optional<int> FindLibraryFormat(int countCommand, int infoCommand, Accept accept) {
  int count = 0;
  sf_command(nullptr, countCommand, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    sf_command(nullptr, infoCommand, &info, sizeof info);
    if (accept(info)) return info.format;
  }
  return std::nullopt;
}

// Any other extension that libsndfile lists for one of its major formats.
std::optional<int> MajorFromLibrary(const std::string& ext) {
  return FindLibraryFormat(SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR,
                           [&](const SF_FORMAT_INFO& info) { return info.extension && ext == info.extension; });
}

// Integer bit depth of a subtype, or 0 for float and coded subtypes.
int IntegerBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: case SF_FORMAT_ALAC_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24: case SF_FORMAT_ALAC_24: return 24;
    case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
  }
}

// libsndfile's format check accepts any rate for Opus; opening refuses it.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
bool OpusHolds(int sampleRate) {
  return std::find(std::begin(kOpusRates), std::end(kOpusRates), sampleRate) != std::end(kOpusRates);
}

bool IsLossyCodec(int subtype) {
  switch (subtype) {
    case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II: case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
      return true;
    default:
      return false;
  }
}

// Candidates in order of preference: the input's own subtype first (unless
// it is a lossy codec: libsndfile accepts MPEG in WAV, then cannot write
// it), then never less precision when avoidable.
std::vector<int> PreferredSubtypes(int inputSubtype) {
  std::vector<int> order;
  if (!IsLossyCodec(inputSubtype)) order.push_back(inputSubtype);
  switch (inputSubtype) {
    case SF_FORMAT_FLOAT:
      order.insert(order.end(), {SF_FORMAT_DOUBLE, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
      break;
    case SF_FORMAT_DOUBLE:
      order.insert(order.end(), {SF_FORMAT_FLOAT, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
      break;
    default:
      switch (IntegerBits(inputSubtype)) {
        case 8:
          order.insert(order.end(), {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24});
          break;
        case 24: case 20:
          order.insert(order.end(), {SF_FORMAT_PCM_24, SF_FORMAT_ALAC_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_16});
          break;
        case 32:
          order.insert(order.end(), {SF_FORMAT_PCM_32, SF_FORMAT_ALAC_32, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16});
          break;
        default:  // 16-bit and the coded formats (u-law, ADPCM, Vorbis, ...)
          order.insert(order.end(), {SF_FORMAT_PCM_16, SF_FORMAT_ALAC_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT});
          break;
      }
  }
  return order;
}

bool Writable(int format, int channels, int sampleRate) {
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS && !OpusHolds(sampleRate)) return false;
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  return sf_format_check(&info) != 0;
}

}  // namespace

std::optional<int> MajorFormatForPath(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext.empty()) return std::nullopt;
  for (const auto& [name, major] : KnownExtensions())
    if (ext == name) return major;
  return MajorFromLibrary(ext);
}

int ContainerFor(int major, int inputMajor) {
  if (major == SF_FORMAT_WAV && (inputMajor == SF_FORMAT_WAVEX || inputMajor == SF_FORMAT_RF64)) return inputMajor;
  return major;
}

std::string RefusalReason(int major, int channels, int sampleRate) {
  const std::string shape = std::to_string(channels) + " channels at " + std::to_string(sampleRate) + " Hz";
  if ((major & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS) return "this format cannot hold " + shape;
  if (OpusHolds(sampleRate)) return "Opus cannot hold " + shape;
  // The lowest rate that keeps the whole band, else the highest there is.
  const int* above = std::find_if(std::begin(kOpusRates), std::end(kOpusRates), [&](int r) { return r >= sampleRate; });
  const int suggested = above != std::end(kOpusRates) ? *above : 48000;
  return "Opus holds only 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(sampleRate) +
         " Hz; resample to " + std::to_string(suggested) + " Hz first (sox IN -r " + std::to_string(suggested) +
         " OUT) or write another format";
}

std::optional<int> OutputFormat(int major, int inputSubtype, int channels, int sampleRate) {
  if (major & SF_FORMAT_SUBMASK)  // the extension names the codec too
    return Writable(major, channels, sampleRate) ? std::optional<int>(major) : std::nullopt;
  for (int subtype : PreferredSubtypes(inputSubtype))
    if (Writable(major | subtype, channels, sampleRate)) return major | subtype;
  // Containers with a codec of their own: the one libsndfile encodes (its
  // format check accepts MPEG layers I and II too, opening refuses them),
  // else the first subtype it accepts.
  if (major == SF_FORMAT_MPEG)
    return Writable(major | SF_FORMAT_MPEG_LAYER_III, channels, sampleRate)
               ? std::optional<int>(major | SF_FORMAT_MPEG_LAYER_III)
               : std::nullopt;
  const auto subtype = FindLibraryFormat(SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE, [&](const SF_FORMAT_INFO& info) {
    return Writable(major | info.format, channels, sampleRate);
  });
  return subtype ? std::optional<int>(major | *subtype) : std::nullopt;
}

bool IsIntegerSubtype(int subtype) {
  return IntegerBits(subtype) > 0 || subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW;
}

}  // namespace quelo::cli
