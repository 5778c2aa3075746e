// The container follows the extension; the sample format follows the input
// where the container has it, else the nearest it has.
#include "cli/output_format.h"

#include <gtest/gtest.h>
#include <sndfile.h>

namespace quelo::cli {
namespace {

// Checks how an output path, the input's format and the sample rate settle the libsndfile format
// code to write. Such a code is a container (major) and a sample format (subtype) joined by
// bitwise or; the tests take the two parts separately, then the cases where no code results and a
// reason is given. They compare plain values and open no sound file.
TEST(OutputFormat, ContainerFollowsExtension) {
  // Opus is a subtype inside Ogg, so ".opus" yields both parts at once, while ".ogg" yields the
  // container alone and leaves the codec open.
  const std::pair<const char*, int> cases[] = {
      {"a.wav", SF_FORMAT_WAV},   {"a.WAV", SF_FORMAT_WAV},   {"b.aiff", SF_FORMAT_AIFF},
      {"b.aif", SF_FORMAT_AIFF},  {"c.flac", SF_FORMAT_FLAC}, {"d.ogg", SF_FORMAT_OGG},
      {"e.w64", SF_FORMAT_W64},   {"f.rf64", SF_FORMAT_RF64}, {"g.caf", SF_FORMAT_CAF},
      {"dir.x/h.au", SF_FORMAT_AU}, {"i.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
  };
  for (const auto& [path, major] : cases) EXPECT_EQ(MajorFormatForPath(path), major) << path;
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
  };
  for (const Case& c : cases)
    EXPECT_EQ(OutputFormat(c.major, c.inputSubtype, 2, 44100), c.major | c.expectedSubtype)
        << std::hex << c.major << " " << c.inputSubtype;
}

}  // namespace
}  // namespace quelo::cli
