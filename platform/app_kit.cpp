#include "platform/app_kit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

thread_local std::vector<NSAutoreleasePool*> pools;
// Objects autoreleased with no pool open: kept until the thread ends.
thread_local std::vector<std::unique_ptr<NSObject>> unpooled;

WorkspaceUrlOpener currentOpener = &OpenWithDesktopOpener;

bool HasDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The first executable `program` on PATH, or empty.
std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    std::string candidate = list.substr(start, end - start);
    if (!candidate.empty()) {
      candidate += '/';
      candidate += program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool IsUrlCharacter(unsigned char c) { return c > 0x20 && c < 0x7F; }

}  // namespace

bool NSApplicationLoad() { return true; }

// --- Autorelease pools ----------------------------------------------------------

NSAutoreleasePool* NSAutoreleasePool::alloc() { return new NSAutoreleasePool(); }

NSAutoreleasePool* NSAutoreleasePool::init() {
  pools.push_back(this);
  return this;
}

void NSAutoreleasePool::release() {
  std::erase(pools, this);
  delete this;
}

void NSAutoreleasePool::AddObject(std::unique_ptr<NSObject> object) {
  if (pools.empty()) {
    unpooled.push_back(std::move(object));
  } else {
    pools.back()->objects.push_back(std::move(object));
  }
}

int NSAutoreleasePool::Depth() { return static_cast<int>(pools.size()); }

int NSAutoreleasePool::PendingObjects() {
  size_t count = unpooled.size();
  for (const NSAutoreleasePool* pool : pools) count += pool->objects.size();
  return static_cast<int>(count);
}

// --- URLs -----------------------------------------------------------------------

NSURL* NSURL::URLWithString(const char* text) {
  if (!text || !*text) return nullptr;
  const std::string address(text);
  if (!std::all_of(address.begin(), address.end(), IsUrlCharacter)) return nullptr;
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(address[0])) return nullptr;
  auto* url = new NSURL(address);
  NSAutoreleasePool::AddObject(std::unique_ptr<NSObject>(url));
  return url;
}

std::string NSURL::scheme() const {
  std::string result = text.substr(0, text.find(':'));
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// --- Workspace --------------------------------------------------------------------

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace workspace;
  return &workspace;
}

bool NSWorkspace::openURL(const NSURL* url) {
  if (!url) return false;
  const std::string scheme = url->scheme();
  if (scheme != "http" && scheme != "https") return false;
  return currentOpener(url->absoluteString().c_str());
}

WorkspaceUrlOpener SetWorkspaceUrlOpener(WorkspaceUrlOpener opener) {
  const WorkspaceUrlOpener previous = currentOpener;
  currentOpener = opener ? opener : &OpenWithDesktopOpener;
  return previous;
}

// A double fork: the intermediate child exits at once, so the opener is
// adopted by init and reaped there, and this process waits only for the
// intermediate. After fork only async-signal-safe calls run (fork,
// close_range, execve, _exit); the path and arguments are prepared before.
// The opener keeps only the standard streams: the host's files, sockets and
// devices are none of its business.
bool OpenWithDesktopOpener(const char* address) {
  if (!address || !HasDesktopSession()) return false;
  const std::string program = FindOnPath("xdg-open");
  if (program.empty()) return false;
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address), nullptr};

  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const pid_t opener = fork();
    if (opener == 0) {
      close_range(3, ~0U, 0);
      execve(program.c_str(), argv, environ);
      _exit(127);
    }
    _exit(opener < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // A host that ignores SIGCHLD has its children reaped for it.
    if (errno != EINTR) return errno == ECHILD;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
