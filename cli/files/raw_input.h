// Headerless input (--raw-rate, --raw-channels, --raw-encoding): what the
// samples are, since the file cannot say. As sox's -r, -c and -e/-b.
#pragma once

#include <sndfile.h>

#include <optional>
#include <string>

namespace quelo::cli {

struct RawInput {
  int sampleRate = 0;  // 0: the input is not raw
  int channels = 0;
  int encoding = SF_FORMAT_PCM_16;  // a libsndfile subtype
  int endian = SF_ENDIAN_LITTLE;

  bool Given() const { return sampleRate > 0; }
  // What libsndfile is told when it opens the input: zeros (read the
  // header) unless Given().
  SF_INFO Info() const;
};

// An encoding name: s8, u8, s16, s24, s32, f32, f64 (signed, unsigned and
// float samples of so many bits), ulaw or alaw; an integer or float one may
// end in "le" or "be" (little-endian, the default, or big-endian). Any case.
std::optional<RawInput> RawEncodingNamed(const std::string& name);

// The names, for help and messages: "s8, u8, s16, s24, s32, f32, f64, ulaw, alaw".
const char* RawEncodingNames();

}  // namespace quelo::cli
