// lv2apply (lilv-utils), an LV2 host written elsewhere, cleans WAV files
// through the build-tree bundle.
//
// lv2apply runs the plug-in one frame at a time and writes exactly as many
// frames as it reads, in the input's sample format. It neither compensates
// the latency the plug-in reports nor flushes it at the end, so its output
// is the processors' raw output: the cleaned input delayed by N samples,
// the first N samples near-silence, the last N cleaned samples never written.
// `quelo --keep-latency` writes the same raw stream (its default output is
// aligned instead), so where the tool is built the two files are equal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "lv2/plugin_uris.h"
#include "tests/lv2/bundle_host.h"
#include "tests/lv2/foreign_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

namespace fs = std::filesystem;

struct ApplyCase {
  const char* name;
  const char* uri;
  int rate;
  const char* intensityOption;  // "" leaves the port at its default
  float intensity;
};
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class Lv2Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Lv2Apply, OutputIsTheProcessorsRawOutput) {
  const ApplyCase& c = GetParam();
  // In the working directory (the build tree), so that builds never share files.
  const fs::path dir = fs::absolute("lv2apply_test_files") / c.name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const size_t length = 3 * 4096 + 1234;
  Channels input{Mix(Drone(c.rate, length), Tone(c.rate, length, 1000.0, 0.3f))};
  if (c.uri == lv2::kStereoUri) input.push_back(Mix(Drone(c.rate, length, 0.2f), Tone(c.rate, length, 440.0, 0.2f)));
  WriteWav(dir / "in.wav", input, c.rate);

  const std::string command = HostEnvironment() + Quoted(QUELO_LV2APPLY) + " " + c.intensityOption +
                              " -i " + Quoted(dir / "in.wav") + " -o " + Quoted(dir / "out.wav") + " " +
                              Quoted(c.uri);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const Channels output = ReadWav(dir / "out.wav");
  const Channels expected = ProcessDirectly(input, c.rate, c.intensity);
  ASSERT_EQ(output.size(), expected.size());
  for (size_t ch = 0; ch < output.size(); ++ch) {
    EXPECT_EQ(FirstMismatch(output[ch], expected[ch]), -1) << "channel " << ch;
  }
#ifdef QUELO_CLI
  const std::string cli = Quoted(QUELO_CLI) + " --keep-latency -i " + std::to_string(c.intensity) + " " +
                          Quoted(dir / "in.wav") + " " + Quoted(dir / "cli.wav") + " >/dev/null";
  ASSERT_EQ(std::system(cli.c_str()), 0) << cli;
  const Channels fromCli = ReadWav(dir / "cli.wav");
  // The tool's default: the tracking method, with the offline start over
  // the first 4 s (here the whole file), guided by its first pass.
  const DroneGuide guide = FirstPassOver(input, c.rate);
  const Channels cliExpected = ProcessDirectly(input, c.rate, c.intensity, SuppressionMethod::kTracking,
                                               kDefaultFundamental, 4 * c.rate, &guide);
  ASSERT_EQ(fromCli.size(), cliExpected.size());
  for (size_t ch = 0; ch < cliExpected.size(); ++ch) {
    EXPECT_EQ(FirstMismatch(fromCli[ch], cliExpected[ch]), -1) << "quelo --keep-latency, channel " << ch;
  }
#endif
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Files, Lv2Apply,
                         ::testing::Values(ApplyCase{"mono", lv2::kMonoUri, 44100, "", 0.5f},
                                           ApplyCase{"stereo", lv2::kStereoUri, 48000, "-c intensity 0.8", 0.8f}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace quelo::test
