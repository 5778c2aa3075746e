// Temporary files that must not outlive an interrupted run. On every signal
// that would end the process and can be caught (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE when a reader of standard output went away, SIGALRM,
// SIGUSR1 and SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,
// SIGSTKFLT) the handler removes every registered file, then lets the
// signal end the process as it would have. Faults of the program itself
// (SIGSEGV, SIGABRT, ...) are left to their default action. SIGXFSZ is
// ignored, so a file-size limit shows as a failed write.
//
// A run killed outright (SIGKILL, a power cut) cannot clean up; its
// temporaries are named `.NAME.quelo-PID@HOST-XXXXXX` so that a later run
// writing into the same folder recognises them. The run writing a
// temporary holds an exclusive advisory lock (flock) on it for as long as
// the file exists, so a later run removes only those whose lock it can
// take: their writer is gone, in whatever PID namespace or container it
// ran, since the kernel drops the lock with the writer's last descriptor.
// Only regular files of this host (a shared folder may serve several) and
// of this user are touched; a name not of the exact form, another user's
// file or anything else in the folder never stops a run.
#pragma once

#include <signal.h>

#include <string>

namespace quelo::cli {

// Installs the handlers; call once at start-up, before any thread starts.
void InstallTemporaryFileCleanup();

// Holds the cleanup signals back on this thread while in scope, and makes
// a handler running on another thread wait until the scope ends, so that a
// file created and then registered in it cannot be missed by the handler.
// Keep the scope short: create the file, register it, nothing else.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Registers `path` for removal on a signal; returns a slot for Unregister,
// or -1 when every slot is taken.
int RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(int slot);

// The temporary name for an output named `fileName`, before the six
// characters mkstemp fills in: ".NAME.quelo-PID@HOST-".
std::string TemporaryNamePrefix(const std::string& fileName);

// A new temporary file in `folder` for an output named `fileName`, opened
// for reading and writing, locked against removal by other runs and
// registered for removal on a signal. Returns its descriptor (the lock
// lasts while it or a duplicate is open) and sets `path` and `slot`; -1
// with errno set when it cannot be created.
int CreateTemporaryFile(const std::string& folder, const std::string& fileName, std::string& path, int& slot);

// Removes the temporaries in `folder` left by runs of this host and this
// user that have ended (their lock can be taken, and no live process of
// this PID namespace has their number). Each folder is looked at once per
// run. Thread-safe; never throws.
void RemoveStaleTemporaries(const std::string& folder);

}  // namespace quelo::cli
