// Usage through the tool: audio on standard output needs a type (a usage
// error, status 2), and the clipping message's counts.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

#include "cli/batch_runner.h"
#include "tests/cli/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::cli {
namespace {

using testing::ReadSound;
using testing::RunQuelo;
using testing::Sound;
using testing::TemporaryFolder;
using testing::TestSignal;
using testing::WriteSound;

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
  };
  for (const Case& c : cases) {
    const auto result = RunQuelo(c.args);
    EXPECT_EQ(result.status, 2) << c.args << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.args << ": " << result.err;
    EXPECT_TRUE(result.out.empty()) << c.args;
  }
  EXPECT_EQ(folder.Files().size(), 1u);
  EXPECT_EQ(RunQuelo("-q -t wav - - <" + in).status, 0);
}

TEST(ToolUsage, ClippingMessageCountsInWords) {
  EXPECT_EQ(ClippingWarning("a.wav", 1), "quelo: a.wav: 1 sample beyond full scale was clipped (a float format keeps them)");
  EXPECT_EQ(ClippingWarning("a.wav", 2), "quelo: a.wav: 2 samples beyond full scale were clipped (a float format keeps them)");
}

}  // namespace
}  // namespace quelo::cli
