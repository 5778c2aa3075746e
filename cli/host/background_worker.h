// Tasks run one at a time, in the order given, while the caller goes on:
// the tool's measurement of the drone beside the rendering. They run on the
// pool of the task that made the worker (WorkerPool::Current()), so that a
// batch's files share its cores, or else on a thread of the worker's own.
//
// Contract
// - Start(task) first waits for the task before it to finish (so a caller
//   alternating two sets of buffers may refill the one that task used),
//   then hands `task` over and returns.
// - Finish() waits for the last task; one no thread has started yet runs
//   on the caller's. An exception of a task is thrown from the next Start
//   (which then hands nothing over) or Finish.
// - Threads of the worker's own start with every signal blocked
//   (signals_blocked.h). The destructor waits for the last task.
// - One thread drives the worker.
#pragma once

#include <functional>
#include <memory>

#include "cli/host/worker_pool.h"

namespace quelo::cli {

class BackgroundWorker {
 public:
  BackgroundWorker();
  explicit BackgroundWorker(WorkerPool& pool);
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void Start(std::function<void()> task);
  void Finish();

 private:
  std::unique_ptr<WorkerPool> own_;  // without a pool to run on
  WorkerPool* pool_;
  WorkerPool::TaskHandle last_;  // handed over and not yet waited for
  int worker_ = -1;              // of the pool, that ran the last task
};

}  // namespace quelo::cli
