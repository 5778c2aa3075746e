/*
 * Turns a typed sample encoding into a libsndfile subtype and byte order, and packs these with the
 * rate and channel count into the SF_INFO used to open headerless input.
 */
#include "cli/files/raw_input.h"

#include <cctype>
#include <utility>

namespace quelo::cli {

SF_INFO RawInput::Info() const {
  SF_INFO info{};
  if (!Given()) return info;
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_RAW | encoding | endian;
  return info;
}

std::optional<RawInput> RawEncodingNamed(const std::string& typed) {
  std::string name;
  for (char c : typed) name += char(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kEncodings[] = {
      {"s8", SF_FORMAT_PCM_S8},   {"u8", SF_FORMAT_PCM_U8},  {"s16", SF_FORMAT_PCM_16}, {"s24", SF_FORMAT_PCM_24},
      {"s32", SF_FORMAT_PCM_32},  {"f32", SF_FORMAT_FLOAT},  {"f64", SF_FORMAT_DOUBLE}, {"ulaw", SF_FORMAT_ULAW},
      {"alaw", SF_FORMAT_ALAW},
  };
  // Only the encoding fields are filled here; the rate stays 0, so Given() is false until the
  // caller sets it.
  RawInput raw;
  const bool coded = name == "ulaw" || name == "alaw";
  // "S24BE" is lowered to "s24be", gives SF_ENDIAN_BIG and is looked up as "s24".
  if (!coded && name.size() > 2 && (name.ends_with("le") || name.ends_with("be"))) {
    raw.endian = name.ends_with("be") ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
    name.resize(name.size() - 2);
  }
  for (const auto& [known, encoding] : kEncodings)
    if (name == known) {
      raw.encoding = encoding;
      return raw;
    }
  return std::nullopt;
}

const char* RawEncodingNames() { return "s8, u8, s16, s24, s32, f32, f64 (each with le or be), ulaw, alaw"; }

}  // namespace quelo::cli
