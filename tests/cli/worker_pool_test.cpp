// One pool for the batch's files, their channels and their measurement:
// tasks that wait for their own tasks finish on any number of workers, a
// task's error reaches whoever waits for it, and a batch on a pool smaller
// than its files cleans every file exactly once.
#include "cli/host/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/batch_runner.h"
#include "cli/host/background_worker.h"
#include "cli/host/channel_parallel_effect.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/host/delay_effect.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {

// Jobs that each hand work to the pool and wait for it, as a file waits for
// its channels, with every worker (or none) busy on a job.
TEST(WorkerPool, TasksWaitingForTheirOwnTasksFinishOnAnyNumberOfWorkers) {
  for (const int workers : {0, 1, 2, 8}) {
    constexpr int kJobs = 16, kParts = 4;
    std::vector<std::atomic<int>> runs(kJobs * kParts);
    {
      WorkerPool pool(workers);
      std::vector<WorkerPool::TaskHandle> jobs;
      for (int j = 0; j < kJobs; ++j) {
        jobs.push_back(pool.Submit([&pool, &runs, j] {
          EXPECT_EQ(WorkerPool::Current(), &pool);
          std::vector<WorkerPool::TaskHandle> parts;
          for (int p = 0; p < kParts; ++p) parts.push_back(pool.Submit([&runs, j, p] { ++runs[j * kParts + p]; }));
          for (const auto& part : parts) WorkerPool::Wait(part);
        }));
      }
      for (const auto& job : jobs) {
        WorkerPool::Wait(job);
        const int ranOn = WorkerPool::RanOn(job);
        EXPECT_TRUE(ranOn >= -1 && ranOn < workers) << ranOn;
      }
      EXPECT_EQ(WorkerPool::Current(), nullptr);
    }
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << workers << " workers, task " << i;
  }
}

// An error comes out of Wait once; it passes up through a task that waits,
// and the pool goes on with the other tasks.
TEST(WorkerPool, ATasksErrorComesOutOfItsWaitOnce) {
  WorkerPool pool(2);
  const auto failing = pool.Submit([] { throw std::runtime_error("rendering failed"); });
  const auto waiting = pool.Submit([&pool] {
    WorkerPool::Wait(pool.Submit([] { throw std::runtime_error("measurement failed"); }));
  });
  std::atomic<bool> ran{false};
  const auto fine = pool.Submit([&ran] { ran = true; });
  EXPECT_THROW(WorkerPool::Wait(failing), std::runtime_error);
  EXPECT_NO_THROW(WorkerPool::Wait(failing));
  try {
    WorkerPool::Wait(waiting);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "measurement failed");
  }
  WorkerPool::Wait(fine);
  EXPECT_TRUE(ran);
}

// A measurement started inside a task runs on that task's pool; outside
// any, on a thread of its own.
TEST(WorkerPool, BackgroundWorkersRunOnThePoolOfTheTaskThatMadeThem) {
  WorkerPool pool(1);
  WorkerPool* seen = &pool;
  WorkerPool::Wait(pool.Submit([&] {
    BackgroundWorker worker;
    worker.Start([&] { seen = WorkerPool::Current(); });
    worker.Finish();
  }));
  EXPECT_EQ(seen, &pool);
  BackgroundWorker own;
  own.Start([&] { seen = WorkerPool::Current(); });
  own.Finish();
  EXPECT_NE(seen, &pool);
}

// Files cleaned at once beyond the pool's workers, each rendering its two
// channels as tasks of the same pool: every good file is written once and
// whole, the bad one reported.
TEST(WorkerPool, ABatchAndItsChannelsShareAPoolSmallerThanTheFilesAtOnce) {
  for (const int workers : {1, 2, 3}) {
    TemporaryFolder folder;
    std::vector<CleanJob> jobs;
    const Sound sound = TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 40000);
    for (int i = 0; i < 7; ++i) {
      CleanJob job;
      job.input = folder / ("in" + std::to_string(i) + ".wav");
      job.output = folder / ("out" + std::to_string(i) + ".wav");
      jobs.push_back(job);
      if (i == 3) {
        std::ofstream(job.input) << "not audio";
      } else {
        WriteSound(job.input, sound);
      }
    }
    WorkerPool pool(workers);
    Progress silent(false, int(jobs.size()));
    std::ostringstream reports;
    const BatchSummary summary = RunBatch(
        jobs, 4, pool,
        [&pool] {
          return std::make_unique<ChannelParallelEffect>(
              [] { return std::make_unique<DelayEffect>(37); }, pool);
        },
        silent, reports);
    EXPECT_EQ(summary.cleaned, 6) << workers << " workers";
    EXPECT_EQ(summary.failed, 1) << workers << " workers";
    for (int i = 0; i < 7; ++i) {
      if (i == 3) continue;
      EXPECT_EQ(ReadSound(jobs[i].output).samples, ReadSound(jobs[i].input).samples)
          << workers << " workers, file " << i;
    }
  }
}

}  // namespace
}  // namespace quelo::test
