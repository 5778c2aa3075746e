// One thread that runs the caller's tasks one at a time, in the order
// given, while the caller goes on: the tool's measurement of the drone
// beside the rendering.
//
// Contract
// - Start(task) first waits for the task before it to finish (so a caller
//   alternating two sets of buffers may refill the one that task used),
//   then hands `task` to the thread and returns.
// - Finish() waits for the last task. An exception of a task is thrown from
//   the next Start (which then hands nothing over) or Finish.
// - The thread starts with every signal blocked (signals_blocked.h) and is
//   joined by the destructor, which waits for a running task.
// - One thread drives the worker.
#pragma once

#include <exception>
#include <functional>
#include <semaphore>
#include <thread>

namespace quelo::cli {

class BackgroundWorker {
 public:
  BackgroundWorker();
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void Start(std::function<void()> task);
  void Finish();

 private:
  void Run();

  std::function<void()> task_;
  std::exception_ptr failure_;
  bool running_ = false;  // a task was handed over and not yet waited for
  bool stop_ = false;
  std::binary_semaphore start_{0}, done_{0};
  std::thread thread_;
};

}  // namespace quelo::cli
