// ecasound, an LV2 host written elsewhere, cleans WAV files through the
// build-tree bundle with the command line lv2/README.md gives.
//
// ecasound sets every control input it is not given to 0 (the latency
// output counting among its parameters), so the README's line gives every
// port up to the fundamental. Given fewer, the zeros must hold up: no
// "enabled" bypasses, and a zero method and fundamental give the median
// method at the default fundamental. Like lv2apply, ecasound neither
// compensates the latency nor flushes it: the output is the processors' raw
// output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "lv2/plugin_uris.h"
#include "tests/lv2/bundle_host.h"
#include "tests/lv2/foreign_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

namespace fs = std::filesystem;

// The README's ecasound command: its line that runs ecasound on the plug-in.
std::string ReadmeCommand() {
  std::ifstream readme(QUELO_LV2_README);
  std::string line;
  while (std::getline(readme, line)) {
    const size_t start = line.find("ecasound ");
    if (start != std::string::npos && line.find("-elv2:") != std::string::npos) return line.substr(start);
  }
  return "";
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "no " << from << " in " << text;
  text.replace(at, from.size(), to);
}

struct EcasoundCase {
  const char* name;
  bool stereo;
  int keptValues;  // of the README's port values, how many are given; -1 all
  const char* expected;  // "processed", "median" or "dry"
};
void PrintTo(const EcasoundCase& c, std::ostream* os) { *os << c.name; }

class Ecasound : public ::testing::TestWithParam<EcasoundCase> {};

TEST_P(Ecasound, CleansAsTheReadmeSays) {
  const EcasoundCase& c = GetParam();
  constexpr int kRate = 44100;
  std::string command = ReadmeCommand();
  ASSERT_FALSE(command.empty()) << "no ecasound command in " << QUELO_LV2_README;
  // In the working directory (the build tree), so that builds never share files.
  const fs::path dir = fs::absolute("ecasound_test_files") / c.name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  Replace(command, "ecasound ", std::string(QUELO_ECASOUND) + " -q ");
  Replace(command, "noisy.wav", Quoted(dir / "noisy.wav"));
  Replace(command, "clean.wav", Quoted(dir / "clean.wav"));
  if (c.stereo) {
    Replace(command, "f32_le,1", "f32_le,2");
    Replace(command, "#mono", "#stereo");
  }
  if (c.keptValues >= 0) {
    // The values follow the URI: cut all after the first keptValues.
    size_t at = command.find("'", command.find("-elv2:'") + 7) + 1;
    for (int i = 0; i < c.keptValues; ++i) at = command.find(',', at + 1);
    command.erase(at == std::string::npos ? command.size() : at);
  }

  const size_t length = 3 * 4096 + 1234;
  Channels input{Mix(Drone(kRate, length), Tone(kRate, length, 1000.0, 0.3f))};
  if (c.stereo) input.push_back(Mix(Drone(kRate, length, 0.2f), Tone(kRate, length, 440.0, 0.2f)));
  WriteWav(dir / "noisy.wav", input, kRate);
  // ecasound's own leaks are not the plug-in's.
  const std::string run = "ASAN_OPTIONS=detect_leaks=0 " + HostEnvironment() + command + " >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;

  const std::string expected = c.expected;
  const Channels want = expected == "dry"      ? Delayed(input, 4096)
                        : expected == "median" ? ProcessDirectly(input, kRate, 0.5f, SuppressionMethod::kMedian)
                                               : ProcessDirectly(input, kRate, 0.5f);
  const Channels output = ReadWav(dir / "clean.wav");
  ASSERT_EQ(output.size(), want.size()) << command;
  for (size_t ch = 0; ch < output.size(); ++ch) {
    EXPECT_EQ(FirstMismatch(output[ch], want[ch]), -1) << "channel " << ch << ": " << command;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Ecasound,
    ::testing::Values(EcasoundCase{"readme_mono", false, -1, "processed"},
                      EcasoundCase{"readme_stereo", true, -1, "processed"},
                      // The intensity alone: "enabled" 0 bypasses.
                      EcasoundCase{"intensity_only", false, 1, "dry"},
                      // Up to "enabled": method 0 and fundamental 0.
                      EcasoundCase{"method_and_fundamental_zero", false, 3, "median"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quelo::test
