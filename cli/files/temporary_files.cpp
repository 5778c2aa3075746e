#include "cli/files/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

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

// The process number in a temporary's name made on this host, or none
// when the name is not exactly of that form (a number too large for a
// process number included). Parses without exceptions: the folder may hold
// any name.
std::optional<pid_t> OwnerOnThisHost(const std::string& name) {
  if (name.empty() || name[0] != '.') return std::nullopt;
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos) return std::nullopt;
  const std::string_view owner = std::string_view(name).substr(marker + std::strlen(kMarker));
  const size_t at = owner.find('@');
  if (at == std::string_view::npos || at == 0 || owner.size() < at + 2 + kUniqueLength) return std::nullopt;
  if (owner[owner.size() - kUniqueLength - 1] != '-') return std::nullopt;
  if (owner.substr(at + 1, owner.size() - kUniqueLength - 2 - at) != HostName()) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(owner.data(), owner.data() + at, pid);
  if (error != std::errc() || end != owner.data() + at || pid <= 0) return std::nullopt;
  return pid;
}

// A process of this PID namespace with that number exists (it may be an
// unrelated one that took the number over; then the file is kept).
bool ProcessIsVisible(pid_t pid) { return pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH; }

// Removes `path` if it is a regular file of this user whose lock can be
// taken (its writer is gone), holding the lock until it is unlinked so that
// no writer can take it up meanwhile.
void RemoveIfAbandoned(const std::string& path, pid_t owner) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid()) return;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat opened {};
  const bool same = fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  if (same && flock(fd, LOCK_EX | LOCK_NB) == 0 && !ProcessIsVisible(owner)) unlink(path.c_str());
  close(fd);
}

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

int CreateTemporaryFile(const std::string& folder, const std::string& fileName, std::string& path, int& slot) {
  const std::string pattern = (std::filesystem::path(folder) / (TemporaryNamePrefix(fileName) + "XXXXXX")).string();
  // Between mkstemp and the lock another run may take the new file for an
  // abandoned one; it then holds the lock or has unlinked the file, and a
  // fresh name is drawn.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = -1;
    {
      const CleanupSignalsHeld held;  // a signal comes after the registration
      fd = mkstemp(name.data());
      if (fd >= 0) slot = RegisterTemporaryFile(name.data());
    }
    if (fd < 0) return -1;
    struct stat info {};
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Where the file system has no locks, no other run can take one either.
    const bool unlockable = !locked && errno != EWOULDBLOCK;
    if ((locked || unlockable) && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      path = name.data();
      return fd;
    }
    close(fd);
    UnregisterTemporaryFile(slot);
  }
  errno = EEXIST;
  return -1;
}

void RemoveStaleTemporaries(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  try {
    std::lock_guard lock(mutex);
    std::error_code error;
    const std::string key = std::filesystem::weakly_canonical(folder, error).string();
    if (!done.insert(key).second) return;
    std::filesystem::directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (const std::optional<pid_t> owner = OwnerOnThisHost(name)) RemoveIfAbandoned(entry->path().string(), *owner);
    }
  } catch (const std::exception&) {
    // Out of memory at worst: the folder is left as it is, the run goes on.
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
