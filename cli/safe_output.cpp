/*
 * Keeps unfinished output away from the destination's name. The path checks refuse an unsuitable
 * destination; PendingOutput then creates a temporary file in the destination's folder, hands its
 * descriptor to the writer through ReleaseDescriptor, and Commit renames the finished file into
 * place. Standard output is served from a temporary file too, copied out at Commit. The data must
 * be completely written before Commit; an object destroyed without it removes its temporary file.
 */
#include "cli/safe_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/sound_file.h"
#include "cli/temporary_files.h"

namespace fs = std::filesystem;

namespace quelo::cli {
namespace {

// Later calls may change errno, so code that cleans up before it throws stores this text first.
std::string ErrnoText() { return std::strerror(errno); }

// Permissions of a new file: those of the file it replaces, else 0666 less
// the umask (read without changing it through /proc is not portable, so the
// umask is set back at once).
mode_t NewFileMode(const std::string& destination) {
  struct stat existing {};
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  if (stat(destination.c_str(), &existing) == 0) return existing.st_mode & 07777;
  // The umask can only be read by setting it, so this is done once per process and the value kept.
  // With a umask of 022 a new file gets 0644.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

// Renames without replacing an existing file, even one that appeared since
// the check; falls back to link + unlink where renameat2 is not supported.
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the file system or the kernel lacks the call. Any other error, EEXIST
  // included, goes back with errno intact for Commit to report.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // link also fails if the target exists, so the fallback never replaces a file either.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

bool CopyToStandardOutput(const std::string& path) {
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (ssize_t got; ok && (got = read(in, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      ok = errno == EINTR;
      continue;
    }
    // write may take only part of the data: if 40000 of 65536 bytes go out, the next round sends
    // the other 25536. An interrupted call is repeated, here as in the read above.
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t n = write(STDOUT_FILENO, buffer + done, size_t(got - done));
      if (n > 0) done += n;
      else ok = n < 0 && errno == EINTR;
    }
  }
  close(in);
  return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (IsStandardStream(a) || IsStandardStream(b)) return false;  // an input is read whole first
  struct stat sa {}, sb {};
  // Device and inode also match through symbolic and hard links, which a comparison of paths would
  // miss. Paths are compared only when one of the files cannot be examined, as with an output that
  // does not exist yet.
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

void CheckMayCreate(const std::string& output, bool overwrite) {
  struct stat existing {};
  if (!IsStandardStream(output) && stat(output.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    throw FileError(output + ": is a folder (to clean into a folder, use -o " + output + ")");
  // lstat does not follow links, so even a dangling symbolic link counts as existing. A file that
  // appears after this check is caught by RenameNoReplace.
  if (!overwrite && !IsStandardStream(output) && lstat(output.c_str(), &existing) == 0)
    throw OutputExists(output + ": already exists (use -f to overwrite it)");
}

void CheckOutputPath(const std::string& input, const std::string& output, bool overwrite) {
  if (SameFile(input, output)) throw FileError(output + ": is the input file; it is never overwritten");
  CheckMayCreate(output, overwrite);
}

PendingOutput::PendingOutput(const std::string& destination, bool overwrite)
    : destination_(destination), overwrite_(overwrite) {
  const bool toStandardOutput = IsStandardStream(destination);
  const fs::path target(toStandardOutput ? "standard-output" : destination);
  std::error_code error;
  // A rename works only within one file system, hence the destination's own folder; a bare file
  // name means the current one.
  const fs::path folder = toStandardOutput            ? fs::temp_directory_path(error)
                          : target.has_parent_path() ? target.parent_path()
                                                     : fs::path(".");
  RemoveStaleTemporaries(folder.string());
  fd_ = CreateTemporaryFile(folder.string(), target.filename().string(), temporary_, slot_);
  if (fd_ < 0) throw FileError(destination + ": cannot write in " + folder.string() + " (" + ErrnoText() + ")");
  // A second descriptor for the same open file, so CheckStillThere can still examine it after the
  // writer has closed the one it was given.
  lockFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lockFd_ < 0) {
    const std::string reason = ErrnoText();
    // The destructor does not run when a constructor throws, so the cleanup is called here.
    Discard();
    throw FileError(destination + ": cannot write in " + folder.string() + " (" + reason + ")");
  }
  if (!toStandardOutput) fchmod(fd_, NewFileMode(destination));
}

PendingOutput::~PendingOutput() {
  if (!done_) Discard();
}

// The caller now owns the descriptor and must close it; Discard skips the -1 left behind.
int PendingOutput::ReleaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void PendingOutput::CheckStillThere() const {
  struct stat held {}, named {};
  // A link count of zero means the file was deleted. Comparing device and inode also catches
  // another file that now has the temporary name.
  if (fstat(lockFd_, &held) == 0 && held.st_nlink > 0 && stat(temporary_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    return;
  throw FileError(destination_ + ": the file being written (" + temporary_ +
                  ") was removed by another program during the run; nothing was put in place");
}

void PendingOutput::Commit() {
  try {
    CheckStillThere();
  } catch (const FileError&) {
    Discard();
    throw;
  }
  if (IsStandardStream(destination_)) {
    const bool copied = CopyToStandardOutput(temporary_);
    const std::string reason = ErrnoText();
    Discard();
    if (!copied) throw FileError("standard output: write failed (" + reason + ")");
    return;
  }
  const int status = overwrite_ ? rename(temporary_.c_str(), destination_.c_str())
                                : RenameNoReplace(temporary_.c_str(), destination_.c_str());
  if (status != 0) {
    const std::string reason = errno == EEXIST ? "appeared meanwhile and was left untouched" : ErrnoText();
    Discard();
    throw FileError(destination_ + ": could not be put in place (" + reason + ")");
  }
  // Set only after the rename has succeeded; from here on the destructor leaves everything alone.
  done_ = true;
  close(lockFd_);
  lockFd_ = -1;
  UnregisterTemporaryFile(slot_);
}

void PendingOutput::Discard() {
  done_ = true;
  if (fd_ >= 0) close(fd_);
  if (lockFd_ >= 0) close(lockFd_);
  fd_ = lockFd_ = -1;
  unlink(temporary_.c_str());
  UnregisterTemporaryFile(slot_);
}

}  // namespace quelo::cli
