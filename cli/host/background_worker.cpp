#include "cli/host/background_worker.h"

#include <exception>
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
  const WorkerPool::TaskHandle last = std::exchange(last_, nullptr);
  if (!last) return;
  std::exception_ptr failure;
  try {
    WorkerPool::Wait(last);
  } catch (...) {
    failure = std::current_exception();
  }
  worker_ = WorkerPool::RanOn(last);
  if (failure) std::rethrow_exception(failure);
}

// Where the last task ran, while that worker is free: the tasks share the
// measurement's state.
void BackgroundWorker::Start(std::function<void()> task) {
  Finish();
  last_ = pool_->Submit(std::move(task), worker_);
}

}  // namespace quelo::cli
