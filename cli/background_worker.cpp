/*
 * Hands tasks to one thread through two semaphores: start_ passes it task_ and stop_, done_ passes
 * failure_ back, so these plain members need no lock.
 */
#include "cli/background_worker.h"

#include <utility>

#include "cli/signals_blocked.h"

namespace quelo::cli {

BackgroundWorker::BackgroundWorker() {
  const SignalsBlocked blocked;
  thread_ = std::thread([this] { Run(); });
}

BackgroundWorker::~BackgroundWorker() {
  if (running_) done_.acquire();
  stop_ = true;
  start_.release();
  thread_.join();
}

void BackgroundWorker::Run() {
  for (;;) {
    start_.acquire();
    if (stop_) return;
    try {
      task_();
    } catch (...) {
      failure_ = std::current_exception();
    }
    done_.release();
  }
}

void BackgroundWorker::Finish() {
  if (running_) done_.acquire();
  running_ = false;
  // The exchange empties failure_ before the throw, so a failure surfaces once and the worker can
  // take further tasks.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void BackgroundWorker::Start(std::function<void()> task) {
  Finish();
  task_ = std::move(task);
  running_ = true;
  start_.release();
}

}  // namespace quelo::cli
