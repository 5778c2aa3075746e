#include "cli/temporary_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace quelo::cli {
namespace {

constexpr int kSlots = 256;

// Every signal whose default action ends the process and that a handler
// may catch, but for the faults of the program itself (SIGSEGV and the
// like, which the sanitizers report) and SIGXFSZ (ignored, see below).
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};

void AddCleanupSignals(sigset_t& set) {
  for (int s : kCleanupSignals) sigaddset(&set, s);
}

// A slot is free (0), being filled (1) or holds a path to remove (2). The
// signal handler reads only slots in state 2; paths are plain char arrays.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
std::array<Slot, kSlots> slots;
static_assert(std::atomic<int>::is_always_lock_free);

// Threads between creating a temporary and registering it. Each holds the
// cleanup signals back, so the handler runs on some other thread while they
// go on; it waits for them to finish registering before it removes files.
std::atomic<int> creationsInFlight{0};

void RemoveAndReraise(int signalNumber) {
  while (creationsInFlight.load() > 0) {
  }
  for (Slot& slot : slots)
    if (slot.state.load() == 2) unlink(slot.path);  // async-signal-safe
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

constexpr const char* kMarker = ".quelo-";
constexpr size_t kUniqueLength = 6;  // mkstemp's XXXXXX

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// The process id of a temporary's name made on this host, or 0.
pid_t OwnerOnThisHost(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos) return 0;
  const std::string owner = name.substr(marker + std::strlen(kMarker));
  const size_t at = owner.find('@');
  if (at == std::string::npos || at == 0 || owner.size() < at + 2 + kUniqueLength) return 0;
  if (owner.find_first_not_of("0123456789") != at) return 0;
  if (owner[owner.size() - kUniqueLength - 1] != '-') return 0;
  if (owner.substr(at + 1, owner.size() - kUniqueLength - 2 - at) != HostName()) return 0;
  return pid_t(std::stol(owner.substr(0, at)));
}

bool ProcessIsGone(pid_t pid) { return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

CleanupSignalsHeld::CleanupSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  AddCleanupSignals(held);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
  creationsInFlight.fetch_add(1);
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
  creationsInFlight.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::string TemporaryNamePrefix(const std::string& fileName) {
  return "." + fileName + kMarker + std::to_string(getpid()) + "@" + HostName() + "-";
}

void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  std::lock_guard lock(mutex);
  std::error_code error;
  const std::string key = std::filesystem::weakly_canonical(folder, error).string();
  if (!done.insert(key).second) return;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const pid_t owner = OwnerOnThisHost(name);
    if (owner <= 0 || !ProcessIsGone(owner)) continue;
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
      unlink(entry.path().c_str());
  }
}

void InstallTemporaryFileCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndReraise;
  sigemptyset(&action.sa_mask);
  AddCleanupSignals(action.sa_mask);
  for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
  // Past a file-size limit (ulimit -f) a write then fails with EFBIG and is
  // reported like a full disk, instead of the signal killing the process
  // with a half-written temporary left behind.
  signal(SIGXFSZ, SIG_IGN);
}

int RegisterTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(2);
    return i;
  }
  return -1;
}

void UnregisterTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(0);
}

}  // namespace quelo::cli
