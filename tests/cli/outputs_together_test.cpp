// The outputs of one input (output, residue, picture) are put in place
// together once all are complete: when any fails, none is left, and a file
// one of them was to replace is still there as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/file_cleaner.h"
#include "cli/files/sound_file.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/host/delay_effect.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each case makes one output fail at its end: its name is taken by a file
// (without -f) or a folder (with -f) that appears while the file is cleaned.
TEST(OutputsTogether, AFailingOutputLeavesNoneAndKeepsWhatExisted) {
  struct Case {
    const char* failing;  // "residue" or "plot"
    bool overwrite;
  } cases[] = {{"residue", false}, {"plot", false}, {"residue", true}, {"plot", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.overwrite ? " with -f" : ""));
    TemporaryFolder folder;
    WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 20000));
    CleanJob job;
    job.input = folder / "in.wav";
    job.output = folder / "out.wav";
    job.residue = folder / "residue.wav";
    job.plot = folder / "plot.svg";
    job.overwrite = c.overwrite;
    const std::string taken = folder / (std::string(c.failing) == "plot" ? "plot.svg" : "residue.wav");
    if (c.overwrite)  // what each output would replace
      for (const char* name : {"out.wav", "residue.wav", "plot.svg"}) std::ofstream(folder / name) << "old " << name;
    if (c.overwrite) std::filesystem::remove(taken);
    bool planted = false;
    auto plantDuringTheRun = [&](int64_t, int64_t, double) {
      if (planted) return;
      planted = true;
      if (c.overwrite) std::filesystem::create_directory(taken);
      else std::ofstream(taken) << "appeared";
    };
    DelayEffect effect(100);
    EXPECT_THROW(CleanFile(job, effect, plantDuringTheRun), FileError);

    std::vector<std::string> files = folder.Files(), expected = {"in.wav", std::filesystem::path(taken).filename()};
    if (c.overwrite)
      for (const char* name : {"out.wav", "residue.wav", "plot.svg"})
        if (folder / name != taken) {
          expected.push_back(name);
          EXPECT_EQ(Contents(folder / name), std::string("old ") + name);
        }
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);  // no output, no temporary
  }
}

}  // namespace
}  // namespace quelo::test
