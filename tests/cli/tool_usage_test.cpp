// Usage through the tool: audio on standard output needs a type (a usage
// error, status 2), headerless input described by --raw-rate,
// --raw-channels and --raw-encoding, and the clipping message's counts.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

#include "cli/batch_runner.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// Runs the tool with wrong and right command lines and compares status, messages and audio. The
// first test expects each bad line to end with status 2, its message on standard error and nothing
// on standard output, and the folder to hold just the input at the end. The raw-input test feeds
// the same samples with and without a header and wants equal results. The last test calls
// ClippingWarning directly, without the tool.
TEST(ToolUsage, StandardOutputWithoutATypeIsAUsageError) {
  TemporaryFolder folder;
  const std::string in = folder / "in.wav";
  WriteSound(in, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 4410));
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"- - <" + in, "OUTPUT - (standard output) needs -t TYPE"},
      {in + " -", "OUTPUT - (standard output) needs -t TYPE"},
      {"--residue - " + in, "--residue - (standard output) needs -t TYPE"},
      {"--residue - " + in + " " + (folder / "out.wav"), "--residue - (standard output) needs -t TYPE"},
      {"--raw-rate 44100 " + in + " x.wav", "--raw-rate needs --raw-channels too"},
      {"--raw-channels 2 " + in + " x.wav", "--raw-channels needs --raw-rate too"},
      {"--raw-encoding s16 " + in + " x.wav", "--raw-encoding needs --raw-rate and --raw-channels"},
      {"--raw-rate 8000 --raw-channels 1 --raw-encoding s12 " + in + " x.wav", "--raw-encoding must be one of s8, u8"},
      {"--raw-rate 0 --raw-channels 1 " + in + " x.wav", "--raw-rate must be a whole number of at least 1, not 0"},
  };
  for (const Case& c : cases) {
    const auto result = RunQuelo(c.args);
    EXPECT_EQ(result.status, 2) << c.args << ": " << result.err;
    // The message is searched for anywhere in standard error, so a case can give just part of a
    // line.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << c.args;
  }
  EXPECT_EQ(folder.Files().size(), 1u);
  // The first case's command succeeds once it has -t wav, which shows that it was the missing type
  // that was refused.
  EXPECT_EQ(RunQuelo("-q -t wav - - <" + in).status, 0);
}

// Headerless samples through a pipe and from a file come out as the same
// audio given in a WAV header does.
TEST(ToolUsage, RawInputIsDescribedByItsOptions) {
  struct Case {
    const char* encoding;  // empty: the default, s16
    int wavFormat, rawFormat, channels, rate;
  };
  // The two formats of a case name the same encoding, once in a WAV and once headerless. f32be
  // also covers the byte order, and U8 a name given in capitals.
  const Case cases[] = {
      {"", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_RAW | SF_FORMAT_PCM_16, 2, 44100},
      {"s24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_RAW | SF_FORMAT_PCM_24, 1, 48000},
      {"f32be", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_BIG, 2, 22050},
      {"U8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_RAW | SF_FORMAT_PCM_U8, 1, 8000},
      {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, SF_FORMAT_RAW | SF_FORMAT_ULAW, 1, 8000},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    Sound sound = TestSignal(c.wavFormat, c.rate, c.channels, c.rate / 2);
    for (float& sample : sound.samples) sample *= 0.5f;
    WriteSound(folder / "in.wav", sound);
    // Only the format changes, so in.raw gets the same samples as in.wav but no header to tell
    // their rate, channels or encoding.
    sound.format = c.rawFormat;
    WriteSound(folder / "in.raw", sound);
    // Starts with a space so that it can follow `-q` or `-t wav` directly. An empty encoding
    // leaves the option out, which puts the default to the test.
    const std::string described = " --raw-rate " + std::to_string(c.rate) + " --raw-channels " +
                                  std::to_string(c.channels) +
                                  (*c.encoding ? std::string(" --raw-encoding ") + c.encoding : "");
    ASSERT_EQ(RunQuelo("-q " + (folder / "in.wav") + " " + (folder / "from-wav.wav")).status, 0);
    const auto piped = RunQuelo("-q -t wav" + described + " - - <" + (folder / "in.raw"));
    ASSERT_EQ(piped.status, 0) << c.encoding << ": " << piped.err;
    std::ofstream(folder / "piped.wav", std::ios::binary) << piped.out;
    const auto fromFile = RunQuelo("-q" + described + " " + (folder / "in.raw") + " " + (folder / "from-raw.wav"));
    ASSERT_EQ(fromFile.status, 0) << c.encoding << ": " << fromFile.err;
    // The reference is the tool's own output for the WAV, not the input, since the cleaning may
    // change samples. Both raw routes must match it exactly.
    const Sound expected = ReadSound(folder / "from-wav.wav");
    for (const char* name : {"piped.wav", "from-raw.wav"}) {
      const Sound got = ReadSound(folder / name);
      EXPECT_EQ(got.format & SF_FORMAT_SUBMASK, c.wavFormat & SF_FORMAT_SUBMASK) << c.encoding << " " << name;
      EXPECT_EQ(got.sampleRate, c.rate);
      EXPECT_EQ(got.samples, expected.samples) << c.encoding << " " << name;
    }
  }
}

// Noun and verb follow the count: 1 sample was, 2 samples were.
TEST(ToolUsage, ClippingMessageCountsInWords) {
  EXPECT_EQ(ClippingWarning("a.wav", 1), "quelo: a.wav: 1 sample beyond full scale was clipped (a float format keeps them)");
  EXPECT_EQ(ClippingWarning("a.wav", 2), "quelo: a.wav: 2 samples beyond full scale were clipped (a float format keeps them)");
}

}  // namespace
}  // namespace quelo::test
