// --fundamental auto through the tool: the first pass over the whole 40 to
// 1000 Hz names the drone's own fundamental (not a multiple of it), the
// cleaning runs there, and the report agrees; material without a drone is
// said so and written unchanged.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <string>

#include "tests/cli/analysis/content_signals.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::test {
namespace {

constexpr double kRate = kContentRate;
constexpr double kSeconds = 12;

Sound Mono(const Signal& s) { return Sound{int(kRate), 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, s}; }

// The fundamental named in "steady harmonic series at F Hz", or 0.
double Named(const std::string& err) {
  const auto at = err.find("steady harmonic series at ");
  if (at == std::string::npos) return 0;
  double hz = 0;
  std::sscanf(err.c_str() + at, "steady harmonic series at %lf Hz", &hz);
  return hz;
}

TEST(ToolAutoFundamental, NamesTheDroneItFindsAndNothingWithout) {
  struct Case {
    const char* name;
    Signal input;
    double drone;  // Hz; 0: none
  };
  const Case cases[] = {
      {"mains hum at 50 Hz under speech", Under(SpeechLike(kSeconds, 31), Drone(50, kSeconds)), 50},
      {"mains hum at 60 Hz under music", Under(MusicLike(kSeconds, 32), Drone(60, kSeconds)), 60},
      {"236.5 Hz under speech", Under(SpeechLike(kSeconds, 33), Drone(236.5, kSeconds)), 236.5},
      {"an odd fundamental, 417.31 Hz, under speech", Under(SpeechLike(kSeconds, 34), Drone(417.31, kSeconds)), 417.31},
      {"speech alone", SpeechLike(kSeconds, 35), 0},
      {"notes alone", MusicLike(kSeconds, 37), 0},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSound(folder / "in.wav", Mono(c.input));
    const auto result = RunQuelo("--fundamental auto --report -f " + (folder / "in.wav") + " " + (folder / "out.wav"));
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound output = ReadSound(folder / "out.wav");
    if (c.drone == 0) {
      EXPECT_NE(result.err.find("no steady harmonic series with a fundamental from 40 to 1000 Hz; written unchanged"),
                std::string::npos)
          << result.err;
      EXPECT_EQ(output.samples, c.input);
      EXPECT_NE(result.out.find("method: none"), std::string::npos) << result.out;
      continue;
    }
    EXPECT_NEAR(Named(result.err), c.drone, 0.1) << result.err;
    // Cleaned at it, and the report says what the same first pass found.
    EXPECT_NE(output.samples, c.input);
    EXPECT_NE(result.out.find("first pass: a drone over "), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("no drone"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace quelo::test
