#include "cli/worker_pool.h"

#include <atomic>
#include <utility>

#include "cli/signals_blocked.h"

namespace quelo::cli {

namespace {

thread_local WorkerPool* currentPool = nullptr;

// The pool of the task this thread runs, for the task's duration.
class RunningIn {
 public:
  explicit RunningIn(WorkerPool* pool) : previous_(std::exchange(currentPool, pool)) {}
  ~RunningIn() { currentPool = previous_; }
  RunningIn(const RunningIn&) = delete;
  RunningIn& operator=(const RunningIn&) = delete;

 private:
  WorkerPool* previous_;
};

}  // namespace

// Queued until a worker or a waiter claims it (exactly one does), then run
// once; `finished` is set under the mutex.
class WorkerPool::Task {
 public:
  Task(WorkerPool* pool, std::function<void()> work) : pool_(pool), work_(std::move(work)) {}

  bool Claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }

  void Run() {
    std::exception_ptr failure;
    {
      const RunningIn running(pool_);
      try {
        work_();
      } catch (...) {
        failure = std::current_exception();
      }
      work_ = nullptr;  // what it captured goes now, on the thread that ran it
    }
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    finished_ = true;
    done_.notify_all();
  }

  void Wait() {
    if (Claim()) Run();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  WorkerPool* pool_;
  std::function<void()> work_;
  std::atomic<bool> claimed_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::exception_ptr failure_;
};

WorkerPool::WorkerPool(int threads) {
  const SignalsBlocked blocked;  // the workers inherit the mask
  for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  // Without workers, or submitted while they stopped: nobody waits for
  // these, but their work may hold what must be released.
  for (const TaskHandle& task : queue_)
    if (task->Claim()) task->Run();
}

WorkerPool::TaskHandle WorkerPool::Submit(std::function<void()> work) {
  auto task = std::make_shared<Task>(this, std::move(work));
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(task);
  }
  queued_.notify_one();
  return task;
}

void WorkerPool::Wait(const TaskHandle& task) { task->Wait(); }

WorkerPool* WorkerPool::Current() { return currentPool; }

void WorkerPool::Work() {
  for (;;) {
    TaskHandle task;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (task->Claim()) task->Run();
  }
}

}  // namespace quelo::cli
