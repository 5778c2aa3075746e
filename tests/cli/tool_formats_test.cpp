// The tool's output formats end to end: MP3 written through libsndfile with
// the input's bit-rate mode, and a batch's outputs in the format -t names.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include "cli/files/mp3_encoding.h"
#include "cli/files/output_format.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// Checks the format and bit-rate mappings by direct calls, then runs the tool and opens what it
// wrote with libsndfile. The MP3 test makes its constant-bit-rate inputs through
// ConstantBitrateLevel and measures inputs and outputs by file size. The batch tests look at
// names, containers and the number of files in the output folder. Whatever the input's encoding,
// channels or rate here, an MPEG output is expected to be Layer III.
TEST(Mp3Output, TheFormatIsTheLayerLibsndfileEncodes) {
  for (const int input : {SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_VORBIS})
    EXPECT_EQ(OutputFormat(SF_FORMAT_MPEG, input, 2, 44100), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << input;
  EXPECT_EQ(OutputFormat(SF_FORMAT_MPEG, SF_FORMAT_PCM_16, 1, 8000), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

// On both scales 0 goes with the highest bit rates and 1 is the far end. The constant cases fit a
// straight line over a range that depends on the sample rate: at 44100 Hz, from 320 down to 32
// kbps, 176 gives (320 - 176) / (320 - 32) = 0.5, and at 8000 Hz, from 64 down to 8, 36 gives 28 /
// 56 = 0.5. 400 lies above the range and is held at 0.
TEST(Mp3Output, LevelsFollowTheBitRate) {
  struct Case {
    double kbps;
    int sampleRate;
    double constantLevel;
  };
  const Case cases[] = {{320, 44100, 0}, {32, 48000, 1}, {176, 44100, 0.5}, {400, 44100, 0},
                        {160, 22050, 0}, {8, 16000, 1},  {36, 8000, 0.5}};
  for (const Case& c : cases)
    EXPECT_NEAR(ConstantBitrateLevel(c.kbps, c.sampleRate), c.constantLevel, 1e-9) << c.kbps << " " << c.sampleRate;
  EXPECT_EQ(VariableBitrateLevel(300), 0);
  EXPECT_NEAR(VariableBitrateLevel(190), 0.2, 1e-9);
  EXPECT_NEAR(VariableBitrateLevel(130), 0.5, 1e-9);
  EXPECT_NEAR(VariableBitrateLevel(40), 0.9, 1e-9);
  EXPECT_LT(VariableBitrateLevel(200), VariableBitrateLevel(180));
}

// An MP3 written at a constant bit rate with libsndfile's encoder set to
// `level`, 4 s of a busy signal.
void WriteConstantBitrateMp3(const std::string& path, double level) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  int mode = SF_BITRATE_MODE_CONSTANT;
  // Mode and level have to be set before the first samples are written; the encoder does not take
  // them later.
  sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  const auto sound = TestSignal(info.format, 44100, 2, 4 * 44100, 997);
  sf_writef_float(file, sound.samples.data(), sound.Frames());
  sf_close(file);
}

// The average over the whole file, headers included: 48000 bytes for 4 s are 48000 * 8 / 4 / 1000
// = 96 kbps.
double Kbps(const std::string& path, double seconds) {
  return double(std::filesystem::file_size(path)) * 8 / seconds / 1000;
}

// From WAV and from MP3 (as a file and through standard input), MP3 comes
// out: as long as the input, a constant-bit-rate input at its bit rate, any
// other at the variable default.
TEST(Mp3Output, WrittenWithTheInputsBitRateMode) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4 * 44100, 997));
  WriteConstantBitrateMp3(folder / "cbr96.mp3", ConstantBitrateLevel(96, 44100));
  WriteConstantBitrateMp3(folder / "cbr256.mp3", ConstantBitrateLevel(256, 44100));
  // Checks the input itself: if it were not near 96 kbps, the comparison with its output below
  // would say nothing about the tool.
  ASSERT_NEAR(Kbps(folder / "cbr96.mp3", 4), 96, 4);

  struct Case {
    std::string args, output;
    double kbps;
  };
  const Case cases[] = {
      {folder / "cbr96.mp3", folder / "a.mp3", 96},
      {folder / "cbr256.mp3", folder / "b.mp3", 256},
      {"-t mp3 - <" + (folder / "cbr256.mp3"), folder / "c.mp3", 256},
  };
  for (const Case& c : cases) {
    // A `<` in the arguments marks the case that reads standard input; its OUTPUT is then `-`, and
    // the MP3 comes back in result.out.
    const bool toStandardOutput = c.args.find('<') != std::string::npos;
    const auto result = RunQuelo("-q " + c.args + (toStandardOutput ? " -" : " " + c.output));
    ASSERT_EQ(result.status, 0) << c.args << ": " << result.err;
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // Kbps asks for its size.
    if (toStandardOutput) std::ofstream(c.output, std::ios::binary) << result.out;
    EXPECT_NEAR(Kbps(c.output, 4), c.kbps, c.kbps * 0.05) << c.args;
    const auto sound = ReadSound(c.output);
    EXPECT_EQ(sound.format, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    EXPECT_EQ(sound.channels, 2);
  }
  const auto fromWav = RunQuelo("-q " + (folder / "in.wav") + " " + (folder / "d.mp3"));
  ASSERT_EQ(fromWav.status, 0) << fromWav.err;
  EXPECT_EQ(ReadSound(folder / "d.mp3").Frames(), 4 * 44100);
  SF_INFO info{};
  SNDFILE* file = sf_open((folder / "d.mp3").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  // libsndfile gives the mode as the return value of this command, so no buffer is passed.
  EXPECT_EQ(sf_command(file, SFC_GET_BITRATE_MODE, nullptr, 0), SF_BITRATE_MODE_VARIABLE);
  sf_close(file);
}

}  // namespace
}  // namespace quelo::test

namespace quelo::test {

using namespace quelo::cli;

namespace {


// With -o DIR, -t TYPE names every output's (and residue's) format: the
// input's extension becomes TYPE.
TEST(BatchType, EveryOutputInTheTypeNamed) {
  struct Case {
    const char* type;
    int major;
  };
  const Case cases[] = {{"flac", SF_FORMAT_FLAC}, {"wav", SF_FORMAT_WAV}, {"mp3", SF_FORMAT_MPEG}, {"aiff", SF_FORMAT_AIFF}};
  TemporaryFolder folder;
  WriteSound(folder / "a.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 22050));
  WriteSound(folder / "b.flac", TestSignal(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 22050));
  for (const Case& c : cases) {
    // Each type gets folders of its own, so outputs of an earlier type and the residues stay out
    // of the count of 2 below, one output for each input.
    const std::string out = folder / (std::string("out-") + c.type), residue = folder / (std::string("res-") + c.type);
    const auto result = RunQuelo("-q -t " + std::string(c.type) + " -o " + out + " --residue " + residue + " " +
                                 (folder / "a.wav") + " " + (folder / "b.flac"));
    ASSERT_EQ(result.status, 0) << c.type << ": " << result.err;
    for (const std::string& dir : {out, residue})
      for (const char* name : {"a", "b"}) {
        const std::string path = dir + "/" + name + "." + c.type;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(ReadSound(path).format & SF_FORMAT_TYPEMASK, c.major) << path;
      }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2) << c.type;
  }
}

// With the extension replaced, a.wav and a.flac both become a.mp3. The tool has to refuse with
// status 2 and leave no such file, rather than let one output overwrite the other.
TEST(BatchType, InputsThatWouldShareANameAreRefused) {
  TemporaryFolder folder;
  WriteSound(folder / "a.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 4410));
  WriteSound(folder / "a.flac", TestSignal(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 4410));
  const auto result = RunQuelo("-q -t mp3 -o " + (folder / "out") + " " + (folder / "a.wav") + " " + (folder / "a.flac"));
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("would both be written as a.mp3"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "out/a.mp3"));
}

}  // namespace
}  // namespace quelo::test
