// The tool's threads: one pool that runs the batch's file jobs, each file's
// channel groups and its measurement, so that cores a job leaves idle (a
// mono file, the batch's last files) serve the channels of the others
// instead of being divided among the jobs up front.
//
// Contract
// - Submit(work, preferred) hands `work` to an idle worker (the one whose
//   index is `preferred` when it is idle: a channel's next slice goes
//   where its processor's memory is still in the cache) or queues it for
//   the first to be free, and returns its handle. A worker runs it,
//   unless Wait(handle) finds it not yet started and runs it on the waiting
//   thread instead. So a task may wait for tasks it submitted even when
//   every worker is busy with such a task: it never waits for a task that
//   nobody runs. Tasks that wait must only wait for tasks that do not (the
//   tool's: a file job waits for its channels and its measurement, which
//   wait for nothing).
// - Wait(handle) returns once the task has finished and throws the
//   exception that ended it, if any (once: a second Wait returns).
//   RanOn(handle), after Wait, is the index of the worker that ran it (-1:
//   the waiting thread).
// - Current() is the pool whose task the calling thread is running (on a
//   worker, or inline in Wait), else null.
// - The workers start with every signal blocked (signals_blocked.h). The
//   destructor runs what is still queued, then joins them.
// - Submit and Wait may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quelo::cli {

class WorkerPool {
 public:
  class Task;
  using TaskHandle = std::shared_ptr<Task>;

  // `threads` workers (none: every task runs in Wait).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return static_cast<int>(workers_.size()); }

  TaskHandle Submit(std::function<void()> work, int preferred = -1);
  static void Wait(const TaskHandle& task);
  static int RanOn(const TaskHandle& task);
  static WorkerPool* Current();

 private:
  struct Worker {
    std::condition_variable wake;
    TaskHandle assigned;  // handed to it while it was idle
    bool idle = false;
    std::thread thread;
  };

  void Work(int index);

  // Guards everything below. Invariant: tasks are queued only while no
  // worker is idle.
  std::mutex mutex_;
  std::deque<TaskHandle> queue_;  // may hold tasks a waiter has taken
  std::vector<int> idle_;         // idle workers, the latest last
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace quelo::cli
