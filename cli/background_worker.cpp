/*
 * Hands tasks one at a time to WorkerPool::Current(), or to an owned pool when that is null,
 * waiting for each before submitting the next.
 */
#include "cli/background_worker.h"

#include <utility>

namespace quelo::cli {

BackgroundWorker::BackgroundWorker()
    : own_(WorkerPool::Current() ? nullptr : std::make_unique<WorkerPool>(1)),
      pool_(own_ ? own_.get() : WorkerPool::Current()) {}

BackgroundWorker::BackgroundWorker(WorkerPool& pool) : pool_(&pool) {}

BackgroundWorker::~BackgroundWorker() {
  try {
    Finish();
  } catch (...) {  // nobody asks for it any more
  }
}

void BackgroundWorker::Finish() {
  // last_ is cleared before the wait, so a task's exception surfaces once and not again in the
  // destructor.
  if (const WorkerPool::TaskHandle last = std::exchange(last_, nullptr)) WorkerPool::Wait(last);
}

void BackgroundWorker::Start(std::function<void()> task) {
  Finish();
  last_ = pool_->Submit(std::move(task));
}

}  // namespace quelo::cli
