// A batch goes on past a bad file: the good files are written, the bad one
// is reported, and each worker uses its own effect instance.
#include "cli/batch_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/host/delay_effect.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


TEST(BatchRunner, GoodFilesAreWrittenPastABadOne) {
  TemporaryFolder folder;
  std::vector<CleanJob> jobs;
  for (const char* name : {"a.wav", "broken.wav", "c.wav", "d.wav"}) {
    CleanJob job;
    job.input = folder / name;
    job.output = folder / (std::string("out-") + name);
    job.report = true;
    jobs.push_back(job);
  }
  for (const char* name : {"a.wav", "c.wav", "d.wav"})
    WriteSound(folder / name, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 30000));
  std::ofstream(folder / "broken.wav") << "not audio";

  std::atomic<int> instances{0};
  Progress silent(false, int(jobs.size()));
  std::ostringstream reports;
  WorkerPool pool(3);
  const BatchSummary summary = RunBatch(
      jobs, 3, pool, [&] { ++instances; return std::make_unique<DelayEffect>(100); }, silent, reports);

  EXPECT_EQ(summary.cleaned, 3);
  EXPECT_EQ(summary.failed, 1);
  EXPECT_LE(instances.load(), 3);
  for (const char* name : {"out-a.wav", "out-c.wav", "out-d.wav"})
    EXPECT_EQ(ReadSound(folder / name).Frames(), 30000) << name;
  EXPECT_FALSE(std::filesystem::exists(folder / "out-broken.wav"));
  // One report per cleaned file, in the order of the jobs.
  const std::string text = reports.str();
  EXPECT_LT(text.find("a.wav:"), text.find("c.wav:"));
  EXPECT_LT(text.find("c.wav:"), text.find("d.wav:"));
  EXPECT_EQ(text.find("broken.wav:"), std::string::npos);
}

}  // namespace
}  // namespace quelo::test
