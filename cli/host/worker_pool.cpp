#include "cli/host/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "cli/host/signals_blocked.h"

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

  // By worker `index` (-1: the waiting thread).
  void Run(int index = -1) {
    ranOn_ = index;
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

  int RanOn() {
    std::lock_guard lock(mutex_);
    return finished_ ? ranOn_ : -1;
  }

 private:
  WorkerPool* pool_;
  std::function<void()> work_;
  std::atomic<bool> claimed_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  int ranOn_ = -1;  // written before finished_ is set
  std::exception_ptr failure_;
};

WorkerPool::WorkerPool(int threads) {
  const SignalsBlocked blocked;  // the workers inherit the mask
  for (int t = 0; t < threads; ++t) workers_.push_back(std::make_unique<Worker>());
  for (int t = 0; t < threads; ++t) workers_[t]->thread = std::thread([this, t] { Work(t); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (const auto& worker : workers_) worker->wake.notify_one();
  for (const auto& worker : workers_) worker->thread.join();
  // Without workers: nobody waits for these, but their work may hold what
  // must be released.
  for (const TaskHandle& task : queue_)
    if (task->Claim()) task->Run();
}

WorkerPool::TaskHandle WorkerPool::Submit(std::function<void()> work, int preferred) {
  auto task = std::make_shared<Task>(this, std::move(work));
  std::lock_guard lock(mutex_);
  if (idle_.empty()) {
    queue_.push_back(task);
    return task;
  }
  // The preferred worker, else the one idle the shortest time (its cache
  // the warmest).
  auto chosen = std::prev(idle_.end());
  if (preferred >= 0 && preferred < Threads() && workers_[preferred]->idle)
    chosen = std::find(idle_.begin(), idle_.end(), preferred);
  Worker& worker = *workers_[*chosen];
  idle_.erase(chosen);
  worker.idle = false;
  worker.assigned = task;
  worker.wake.notify_one();
  return task;
}

void WorkerPool::Wait(const TaskHandle& task) { task->Wait(); }

int WorkerPool::RanOn(const TaskHandle& task) { return task->RanOn(); }

WorkerPool* WorkerPool::Current() { return currentPool; }

void WorkerPool::Work(int index) {
  Worker& self = *workers_[index];
  for (;;) {
    TaskHandle task;
    {
      std::unique_lock lock(mutex_);
      if (!self.assigned && queue_.empty()) {
        if (stopping_) return;
        self.idle = true;
        idle_.push_back(index);
        self.wake.wait(lock, [&] { return self.assigned || stopping_; });
        if (!self.assigned) return;  // stopping: nothing is queued while a worker is idle
      }
      if (self.assigned) {
        task = std::move(self.assigned);
      } else {
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (task->Claim()) task->Run(index);
  }
}

}  // namespace quelo::cli
