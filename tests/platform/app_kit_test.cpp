// The desktop opener behind the workspace stand-in, with a fake xdg-open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/app_kit.h"

namespace {

// Each test gets a fresh directory holding a fake xdg-open, and PATH is narrowed to that directory
// so no real opener can start. Both session variables begin unset, so a test must set one before
// it expects an opening. TearDown puts the environment back.
class DesktopOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/quelo-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Writes the address it was given next to itself.
    std::ofstream script(dir + "/xdg-open");
    // The script can use only shell builtins, since PATH will hold nothing but this directory. The
    // '%s' format adds no newline, so the file holds exactly the argument.
    script << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n";
    // Closing flushes the text and ends write access; Linux refuses to execute a file that is
    // still open for writing.
    script.close();
    ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      // nullopt records a variable that was unset, which TearDown must unset again and not set to
      // an empty string.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("PATH", dir.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
    // rmdir removes only an empty directory, so both files go first.
    std::remove((dir + "/xdg-open.out").c_str());
    std::remove((dir + "/xdg-open").c_str());
    rmdir(dir.c_str());
  }
  // What the fake opener received, waiting up to 5 s for it.
  std::string Received() {
    // 500 rounds of 10 ms make the 5 s. An empty file counts as not there yet, because the shell
    // creates it for the redirection before printf writes to it.
    for (int i = 0; i < 500; ++i) {
      std::ifstream out(dir + "/xdg-open.out");
      std::stringstream text;
      text << out.rdbuf();
      if (!text.str().empty()) return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  std::string dir;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(DesktopOpenerTest, OpensOnlyInADesktopSessionAndLeavesNoChildBehind) {
  const char* address = "https://maker.test/quelo?from=1&x=2";
  EXPECT_FALSE(OpenWithDesktopOpener(address)) << "no desktop session";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(access((dir + "/xdg-open.out").c_str(), F_OK), -1);

  for (const char* session : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    setenv(session, ":7", 1);
    ASSERT_TRUE(OpenWithDesktopOpener(address)) << session;
    EXPECT_EQ(Received(), address) << "the address arrives as one argument, without a shell";
    // Without this, the second round could read the first round's address and pass even if nothing
    // was started.
    std::remove((dir + "/xdg-open.out").c_str());
    unsetenv(session);
  }
  errno = 0;
  // ECHILD means there is no child at all; one still running would give 0 here, and an unreaped
  // one its process id.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "no child of ours is left to reap";

  setenv("DISPLAY", ":7", 1);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(OpenWithDesktopOpener(address)) << "no opener on PATH";
}

// A host's open files must not leak into the browser it starts.
TEST_F(DesktopOpenerTest, OpenerInheritsNoneOfTheHostsFiles) {
  // Reopening truncates the script but keeps the executable mode set by SetUp.
  std::ofstream script(dir + "/xdg-open");
  script << "#!/bin/sh\nif [ -e /proc/$$/fd/$QUELO_HOST_FD ]; then r=open; else r=closed; fi\n"
            "printf '%s' \"$r\" > \"$0.out\"\n";
  script.close();
  const int hostFile = dup(2);  // an ordinary descriptor, not close-on-exec
  ASSERT_GT(hostFile, 2);
  setenv("QUELO_HOST_FD", std::to_string(hostFile).c_str(), 1);
  setenv("DISPLAY", ":7", 1);
  ASSERT_TRUE(OpenWithDesktopOpener("https://maker.test/"));
  EXPECT_EQ(Received(), "closed");
  close(hostFile);
  unsetenv("QUELO_HOST_FD");
}

TEST(Workspace, OpensOnlyWebAddressesThroughTheInstalledOpener) {
  // Static, so that the lambda below can reach it without a capture.
  static std::vector<std::string> opened;
  const WorkspaceUrlOpener previous =
      SetWorkspaceUrlOpener([](const char* address) {
        opened.emplace_back(address);
        return true;
      });
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString("https://a.test/")));
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(NSURL::URLWithString("mailto:x@a.test")));
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(nullptr));
  EXPECT_EQ(NSURL::URLWithString(""), nullptr);
  EXPECT_EQ(NSURL::URLWithString("https://a.test/\n"), nullptr);
  // Two URL objects were made, for the web and the mail address; the null results add nothing to
  // the pool.
  EXPECT_EQ(NSAutoreleasePool::PendingObjects(), 2);
  pool->release();
  EXPECT_EQ(NSAutoreleasePool::PendingObjects(), 0);
  EXPECT_EQ(opened, std::vector<std::string>{"https://a.test/"});
  SetWorkspaceUrlOpener(previous);
}

}  // namespace
