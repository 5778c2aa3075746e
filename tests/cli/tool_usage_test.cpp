// Usage through the tool: the clipping message's counts.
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

TEST(ToolUsage, ClippingMessageCountsInWords) {
  EXPECT_EQ(ClippingWarning("a.wav", 1), "quelo: a.wav: 1 sample beyond full scale was clipped (a float format keeps them)");
  EXPECT_EQ(ClippingWarning("a.wav", 2), "quelo: a.wav: 2 samples beyond full scale were clipped (a float format keeps them)");
}

}  // namespace
}  // namespace quelo::cli
