// Outputs never land on an input, never replace a file without permission,
// and never appear half-written under their final name.
#include "cli/files/safe_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "cli/files/sound_file.h"
#include "cli/files/temporary_files.h"
#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


void Touch(const std::string& path, const char* text = "x") { std::ofstream(path) << text; }
std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SafeOutput, RecognisesTheInputUnderAnyName) {
  TemporaryFolder folder;
  Touch(folder / "in.wav");
  std::filesystem::create_hard_link(folder / "in.wav", folder / "linked.wav");
  std::filesystem::create_directory(folder / "sub");
  for (const std::string& name :
       {folder / "in.wav", folder / "linked.wav", folder / "sub/../in.wav", folder / "./in.wav"})
    EXPECT_THROW(CheckOutputPath(folder / "in.wav", name, /*overwrite=*/true), FileError) << name;
  EXPECT_FALSE(SameFile(folder / "in.wav", folder / "new.wav"));
  EXPECT_TRUE(SameFile(folder / "new.wav", folder / "sub/../new.wav"));
}

TEST(SafeOutput, ExistingFileNeedsOverwrite) {
  TemporaryFolder folder;
  Touch(folder / "in.wav");
  Touch(folder / "out.wav");
  EXPECT_THROW(CheckOutputPath(folder / "in.wav", folder / "out.wav", false), FileError);
  EXPECT_NO_THROW(CheckOutputPath(folder / "in.wav", folder / "out.wav", true));
}

TEST(SafeOutput, FileAppearsOnlyOnCommitAndDiscardLeavesNothing) {
  TemporaryFolder folder;
  {
    PendingOutput pending(folder / "out.wav", false);
    const int fd = pending.ReleaseDescriptor();
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
    pending.Commit();
  }
  EXPECT_EQ(Contents(folder / "out.wav"), "data");
  { PendingOutput abandoned(folder / "other.wav", false); }
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.wav"});
}

// A file that appears at the destination while the output is being written
// is kept, unless overwriting was asked for.
TEST(SafeOutput, CommitWithoutOverwriteKeepsAFileThatAppearedMeanwhile) {
  TemporaryFolder folder;
  PendingOutput pending(folder / "out.wav", false);
  close(pending.ReleaseDescriptor());
  Touch(folder / "out.wav", "precious");
  EXPECT_THROW(pending.Commit(), FileError);
  EXPECT_EQ(Contents(folder / "out.wav"), "precious");
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.wav"});
}

TEST(SafeOutput, UnwritableFolderIsAnError) {
  TemporaryFolder folder;
  Touch(folder / "plain");
  EXPECT_THROW(PendingOutput(folder / "missing/out.wav", false), FileError);
  EXPECT_THROW(PendingOutput(folder / "plain/out.wav", false), FileError);
  if (geteuid() != 0) {  // permissions do not stop root
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(PendingOutput(folder / "out.wav", false), FileError);
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
  }
}

// What a destination is, for the checks that it stayed what it was.
enum class Kind { kMissing, kRegular, kLink, kFifo, kCharacterDevice, kOther };
Kind KindOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return Kind::kMissing;
  if (S_ISREG(info.st_mode)) return Kind::kRegular;
  if (S_ISLNK(info.st_mode)) return Kind::kLink;
  if (S_ISFIFO(info.st_mode)) return Kind::kFifo;
  if (S_ISCHR(info.st_mode)) return Kind::kCharacterDevice;
  return Kind::kOther;
}

void WriteAndCommit(const std::string& destination, const std::string& bytes) {
  PendingOutput pending(destination, /*overwrite=*/true);
  const int fd = pending.ReleaseDescriptor();
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  pending.Commit();
}

// With -f a FIFO, a device or a link to one is written into, never
// replaced; a link to a file leads to where the file is replaced. The
// system's /dev/null is only ever looked at.
TEST(SafeOutput, SpecialFilesAreWrittenIntoAndLinksFollowed) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder / "elsewhere");

  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  const int reader = open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  WriteAndCommit(folder / "fifo", "to the reader");
  char got[64] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 13);
  EXPECT_STREQ(got, "to the reader");
  close(reader);
  EXPECT_EQ(KindOf(folder / "fifo"), Kind::kFifo);

  std::filesystem::create_symlink("/dev/null", folder / "null");
  WriteAndCommit(folder / "null", "gone");
  EXPECT_EQ(KindOf(folder / "null"), Kind::kLink);
  EXPECT_EQ(KindOf("/dev/null"), Kind::kCharacterDevice);

  // A null device of our own, where this system lets a test make one.
  if (mknod((folder / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    WriteAndCommit(folder / "device", "gone");
    EXPECT_EQ(KindOf(folder / "device"), Kind::kCharacterDevice);
  }

  Touch(folder / "elsewhere/real.wav", "old");
  std::filesystem::create_symlink(folder / "elsewhere/real.wav", folder / "link.wav");
  {
    PendingOutput pending(folder / "link.wav", true);
    EXPECT_EQ(std::filesystem::path(pending.TemporaryPath()).parent_path(), folder.Path() / "elsewhere");
    const int fd = pending.ReleaseDescriptor();
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    pending.Commit();
  }
  EXPECT_EQ(KindOf(folder / "link.wav"), Kind::kLink);
  EXPECT_EQ(Contents(folder / "elsewhere/real.wav"), "new");

  std::filesystem::create_symlink(folder / "nowhere.wav", folder / "dangling.wav");
  EXPECT_THROW(PendingOutput(folder / "dangling.wav", true), FileError);
  EXPECT_EQ(KindOf(folder / "dangling.wav"), Kind::kLink);
  EXPECT_EQ(KindOf(folder / "nowhere.wav"), Kind::kMissing);

  std::vector<std::string> files = folder.Files(), expected = {"elsewhere", "fifo", "null", "link.wav", "dangling.wav"};
  files.erase(std::remove(files.begin(), files.end(), "device"), files.end());
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);  // no temporary left
}

// Without -f a special file is not written into either.
TEST(SafeOutput, SpecialFileNeedsOverwrite) {
  TemporaryFolder folder;
  std::filesystem::create_symlink("/dev/null", folder / "null");
  EXPECT_THROW(CheckMayCreate(folder / "null", false), OutputExists);
  EXPECT_NO_THROW(CheckMayCreate(folder / "null", true));
}

// On SIGTERM the registered temporaries are removed and the process still
// dies of the signal.
TEST(SafeOutput, SignalRemovesTemporariesAndEndsTheProcess) {
  TemporaryFolder folder;
  const pid_t child = fork();
  if (child == 0) {
    InstallTemporaryFileCleanup();
    PendingOutput pending(folder / "out.wav", false);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(folder.Files().empty());
}

// A signal taken by one thread while another has created its temporary but
// not yet registered it (batch workers do this side by side): the handler
// waits for the registration, so that file goes too.
TEST(SafeOutput, SignalOnAnotherThreadWaitsForATemporaryBeingRegistered) {
  TemporaryFolder folder;
  const std::string path = folder / ".out.wav.quelo-test";
  const pid_t child = fork();
  if (child == 0) {
    InstallTemporaryFileCleanup();
    std::atomic<bool> created{false};
    std::thread creator([&] {
      const CleanupSignalsHeld held;
      std::ofstream(path) << "half written";
      created = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      RegisterTemporaryFile(path);
    });
    while (!created) std::this_thread::yield();
    kill(getpid(), SIGTERM);  // only this thread can take it
    creator.join();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(folder.Files().empty());
}

}  // namespace
}  // namespace quelo::test
