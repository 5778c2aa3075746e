// The container follows the extension; the sample format follows the input
// where the container has it, else the nearest it has.
#include "cli/files/output_format.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace quelo::test {

using namespace quelo::cli;

namespace {

TEST(OutputFormat, ContainerFollowsExtension) {
  // An upper-case extension counts like a lower-case one, and in "dir.x/h.au" the dot in the
  // folder name must not be taken for the extension. The .opus entry carries its codec along with
  // the container, since Ogg alone would not tell it from Vorbis.
  const std::pair<const char*, int> cases[] = {
      {"a.wav", SF_FORMAT_WAV},   {"a.WAV", SF_FORMAT_WAV},   {"b.aiff", SF_FORMAT_AIFF},
      {"b.aif", SF_FORMAT_AIFF},  {"c.flac", SF_FORMAT_FLAC}, {"d.ogg", SF_FORMAT_OGG},
      {"e.w64", SF_FORMAT_W64},   {"f.rf64", SF_FORMAT_RF64}, {"g.caf", SF_FORMAT_CAF},
      {"dir.x/h.au", SF_FORMAT_AU}, {"i.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  for (const auto& [path, major] : cases) EXPECT_EQ(MajorFormatForPath(path), major) << path;
  // A missing or unknown extension gives an empty result, not a default container.
  EXPECT_FALSE(MajorFormatForPath("noextension"));
  EXPECT_FALSE(MajorFormatForPath("notes.txt"));
}

TEST(OutputFormat, SampleFormatFollowsInputOrNearest) {
  struct Case {
    int major, inputSubtype, expectedSubtype;
  };
  const Case cases[] = {
      {SF_FORMAT_WAV, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16},
      {SF_FORMAT_WAV, SF_FORMAT_FLOAT, SF_FORMAT_FLOAT},
      {SF_FORMAT_AIFF, SF_FORMAT_PCM_24, SF_FORMAT_PCM_24},
      {SF_FORMAT_FLAC, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24},   // FLAC stores no float
      {SF_FORMAT_FLAC, SF_FORMAT_PCM_32, SF_FORMAT_PCM_24},
      {SF_FORMAT_WAV, SF_FORMAT_VORBIS, SF_FORMAT_PCM_16},   // coded input: 16-bit
      {SF_FORMAT_OGG, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS},   // the container's codec
      {SF_FORMAT_AU, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_S8},
      {SF_FORMAT_WAV, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_PCM_16},  // accepted by the check, not writable
      {SF_FORMAT_AIFF, SF_FORMAT_OPUS, SF_FORMAT_PCM_16},
      {SF_FORMAT_OGG, SF_FORMAT_VORBIS, SF_FORMAT_VORBIS},
      {SF_FORMAT_WAV, SF_FORMAT_ULAW, SF_FORMAT_ULAW},  // a lossless-to-decode coding stays
  };
  // Channels and rate stay fixed, so only the formats decide the result. Container and sample
  // format occupy separate bits, so OR joins them: FLAC 0x170000 with 24-bit PCM 0x0003 gives
  // 0x170003.
  for (const Case& c : cases)
    EXPECT_EQ(OutputFormat(c.major, c.inputSubtype, 2, 44100), c.major | c.expectedSubtype)
        << std::hex << c.major << " " << c.inputSubtype;
}

}  // namespace
}  // namespace quelo::test

namespace quelo::test {

using namespace quelo::cli;

namespace {

// The input's container matters only when the output is WAV: a FLAC input leaves it plain WAV, and
// a FLAC output ignores a WAVEX input.
TEST(OutputFormat, WavOutputKeepsAnExtensibleOrRf64Container) {
  EXPECT_EQ(ContainerFor(SF_FORMAT_WAV, SF_FORMAT_WAVEX), SF_FORMAT_WAVEX);
  EXPECT_EQ(ContainerFor(SF_FORMAT_WAV, SF_FORMAT_RF64), SF_FORMAT_RF64);
  EXPECT_EQ(ContainerFor(SF_FORMAT_WAV, SF_FORMAT_FLAC), SF_FORMAT_WAV);
  EXPECT_EQ(ContainerFor(SF_FORMAT_FLAC, SF_FORMAT_WAVEX), SF_FORMAT_FLAC);
}

TEST(OutputFormat, OpusAtAnotherRateSuggestsOne) {
  const int opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
  // A rate the codec lacks gives an empty result; there is no fallback to another codec.
  EXPECT_FALSE(OutputFormat(opus, SF_FORMAT_PCM_16, 2, 44100));
  // 11025 lies between 8000 and 12000 and gets 12000; 96000 is above the whole list and gets its
  // highest rate.
  for (const auto& [rate, suggested] : {std::pair{44100, "resample to 48000 Hz"}, std::pair{11025, "to 12000 Hz"},
                                        std::pair{96000, "to 48000 Hz"}}) {
    const std::string reason = RefusalReason(opus, 2, rate);
    EXPECT_NE(reason.find("8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(rate)), std::string::npos)
        << reason;
    // The "to" in the searched text matters: the list of rates already contains "48000 Hz", so the
    // number alone would match without a suggestion.
    EXPECT_NE(reason.find(suggested), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace quelo::test
