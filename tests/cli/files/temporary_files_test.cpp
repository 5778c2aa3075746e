// Temporaries left by ended runs are removed, and nothing else: not one a
// live run is writing (in whatever PID namespace), not a name merely like
// one, not another user's file.
#include "cli/files/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "cli/files/safe_output.h"
#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The number of a process that has ended (and that no process of this
// namespace has taken up since, as far as a test can tell).
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

std::string NameOf(const std::string& number, const std::string& host = HostName()) {
  return ".x.wav.quelo-" + number + "@" + host + "-abcdef";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A run in another PID namespace shows a process number this one cannot
// see; its lock is what tells that it is still writing.
TEST(StaleTemporaries, OnlyThoseOfEndedRunsAreRemoved) {
  const std::string ended = std::to_string(EndedProcess());
  struct Case {
    const char* what;
    std::string name;
    bool locked;
    bool removed;
  } cases[] = {
      {"ended run", NameOf(ended), false, true},
      {"live run elsewhere (locked, number unseen)", NameOf(ended), true, false},
      {"visible live process", NameOf(std::to_string(getpid())), false, false},
      {"another host", NameOf(ended, "elsewhere.invalid"), false, false},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;  // each folder is looked at once per run
    const std::string path = folder / c.name;
    std::ofstream(path) << "being written";
    const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (c.locked) {
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    RemoveStaleTemporaries(folder.Path().string());
    EXPECT_EQ(!Exists(path), c.removed) << c.what;
    close(holder);
  }
}

// Names of the form with numbers that are no process number, or things
// that are no file of this user: none stops a run, none is touched.
TEST(StaleTemporaries, PlantedNamesNeitherStopARunNorAreRemoved) {
  const std::string host = HostName();
  const std::vector<std::string> names = {
      NameOf("99999999999999999999"),  // beyond any integer
      NameOf("6442450943"),            // wraps to a 32-bit process number
      NameOf("-5"),
      NameOf("+5"),
      NameOf("12x"),
      NameOf("0"),
  };
  TemporaryFolder folder;
  for (const std::string& name : names) std::ofstream(folder / name) << "planted";
  const std::string fifo = folder / NameOf(std::to_string(EndedProcess()) + "7");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string foreign;
  if (geteuid() == 0) {  // only root can make a file of another user
    foreign = folder / NameOf(std::to_string(EndedProcess()));
    std::ofstream(foreign) << "another user's";
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  EXPECT_NO_THROW(RemoveStaleTemporaries(folder.Path().string()));
  for (const std::string& name : names) EXPECT_TRUE(Exists(folder / name)) << name;
  EXPECT_TRUE(Exists(fifo));
  if (!foreign.empty()) {
    EXPECT_TRUE(Exists(foreign));
  }
}

// An output being written keeps its temporary locked, also once the
// writer has closed its own descriptor (tags and checks reopen the file).
TEST(StaleTemporaries, AnOutputBeingWrittenHoldsItsLock) {
  TemporaryFolder folder;
  PendingOutput pending(folder / "out.wav", false);
  close(pending.ReleaseDescriptor());
  const int other = open(pending.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);
}

// A temporary removed by something else: the message says so, rather than
// a bare "No such file or directory".
TEST(StaleTemporaries, AVanishedTemporaryIsNamedInTheError) {
  TemporaryFolder folder;
  PendingOutput pending(folder / "out.wav", false);
  close(pending.ReleaseDescriptor());
  unlink(pending.TemporaryPath().c_str());
  try {
    pending.Commit();
    ADD_FAILURE() << "committed a vanished temporary";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("was removed by another program during the run"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
}  // namespace quelo::test
