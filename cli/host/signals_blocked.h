// Every signal blocked on the calling thread for the guard's lifetime;
// threads started meanwhile inherit the mask. The tool's workers start
// under it, so that signals reach the caller's threads only: the tool's
// cleanup holds them there while it creates and registers a temporary
// file, which a worker taking the signal would race.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace quelo::cli {

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quelo::cli
