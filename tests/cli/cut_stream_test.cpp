// Inputs cut short or damaged, end to end through the tool, each as a file
// and through standard input (whose spooled copy gets every check a file
// gets): a cut file is cleaned as far as it decodes with one line saying
// so, a damaged one fails with a line that says it is damaged, not cut.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {
namespace {


struct Result {
  int status = -1;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The tool on `input` (a path, or "-" reading `stdinFile`) into `output`.
Result Clean(const TemporaryFolder& folder, const std::string& input, const std::string& output,
             const std::string& stdinFile) {
  const std::string command = std::string(QUELO_TOOL) + " -q -t wav " + input + " " + output + " 2>" +
                              (folder / "err") + " <" + stdinFile;
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(folder / "err")};
}

// The bytes of `frames` frames of the test signal in `format`.
std::string Encoded(const TemporaryFolder& folder, int format, int rate, int channels, int64_t frames) {
  WriteSound(folder / "whole", TestSignal(format, rate, channels, frames));
  const std::string bytes = Slurp(folder / "whole");
  std::filesystem::remove(folder / "whole");
  return bytes;
}

std::string Flipped(std::string bytes, size_t from, size_t count) {
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = char(~bytes[i]);
  return bytes;
}

TEST(CutStreams, CutFilesAreCleanedAsFarAsTheyDecodeAndDamagedOnesFail) {
  TemporaryFolder folder;
  const std::string flac = Encoded(folder, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 88200);
  const std::string vorbis = Encoded(folder, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 88200);
  const std::string opus = Encoded(folder, SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 96000);
  const std::string wav = Encoded(folder, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000);
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;  // what the one line says after the input's name
    bool cleaned;
  };
  const Case cases[] = {
      {"cut.flac", flac.substr(0, flac.size() / 2), ": cut short: # of the 88200 frames its header promises", true},
      {"cut.ogg", vorbis.substr(0, vorbis.size() / 2), ": cut short: # frames are there, the end of its stream", true},
      {"cut.opus", opus.substr(0, opus.size() * 4 / 5), ": cut short: # frames are there, the end of its stream", true},
      {"cut.wav", wav.substr(0, wav.size() / 2), ": cut short: # of the 8000 frames its header promises", true},
      {"headers.ogg", vorbis.substr(0, 200), ": cut short within its headers; nothing of it can be", false},
      {"damaged.flac", Flipped(flac, flac.size() / 2, 40), ": damaged (not cut short): its FLAC frames stop", false},
      {"damaged.ogg", Flipped(vorbis, vorbis.size() / 2, 1), ": damaged (not cut short): its Ogg stream has a hole", false},
  };
  for (const Case& c : cases) {
    const std::string input = folder / c.name;
    Spit(input, c.bytes);
    // Every frame libsndfile decodes before it stops, as far as a cut stream goes.
    const int64_t there = c.cleaned ? ReadSound(input).Frames() : 0;
    std::string line = c.line;
    if (const size_t mark = line.find('#'); mark != std::string::npos) line.replace(mark, 1, std::to_string(there));
    for (const bool piped : {false, true}) {
      const std::string output = folder / "out.wav";
      const Result result = piped ? Clean(folder, "-", output, input) : Clean(folder, input, output, "/dev/null");
      const std::string what = std::string(c.name) + (piped ? " through standard input" : "");
      EXPECT_EQ(result.status, c.cleaned ? 0 : 1) << what << ": " << result.err;
      const std::string expected = "quelo: " + (piped ? std::string("standard input") : input) + line;
      EXPECT_EQ(result.err.rfind(expected, 0), 0u) << what << ": " << result.err << "expected " << expected;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << ": " << result.err;
      if (c.cleaned) {
        EXPECT_GT(there, 0) << what;
        EXPECT_EQ(std::filesystem::exists(output) ? ReadSound(output).Frames() : -1, there) << what;
      } else {
        EXPECT_FALSE(std::filesystem::exists(output)) << what;
      }
      std::filesystem::remove(output);
    }
  }
}

}  // namespace
}  // namespace quelo::test
