/*
 * Writes an output to a temporary file and gives it its final name only at commit, so that a
 * failed run does not leave a half-written regular file at the destination. The constructor
 * resolves the destination and creates the temporary; the caller writes it through the released
 * descriptor and then commits. CommitTogether takes a group of outputs through checking, copying
 * into streams, renaming and settling, and undoes the renames already made when one fails. Pipes
 * and devices cannot be renamed over, so their bytes are copied from the temporary instead.
 */
#include "cli/files/safe_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "cli/files/sound_file.h"
#include "cli/files/temporary_files.h"

namespace fs = std::filesystem;

namespace quelo::cli {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Permissions of a new file: those of the file it replaces, else 0666 less
// the umask (read without changing it through /proc is not portable, so the
// umask is set back at once).
mode_t NewFileMode(const std::string& destination) {
  struct stat existing {};
  if (stat(destination.c_str(), &existing) == 0) return existing.st_mode & 07777;
  // The umask can only be read by setting it, and it belongs to the whole process, so this is done
  // once. A umask of 022 gives 0666 & ~022 = 0644.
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
  // These two mean the file system or the kernel lacks the flag; other errors, EEXIST among them,
  // go to the caller in errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // link fails with EEXIST when the name is taken, so the fallback does not replace a file either.
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

// Copies the whole file open on `from` into `to`; false with errno set
// when a read or a write fails.
bool CopyInto(int to, int from) {
  char buffer[1 << 16];
  for (off_t offset = 0;;) {
    // pread takes its own offset: the descriptor shares its file position with the one the output
    // was written through, which may stand anywhere.
    const ssize_t got = pread(from, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    offset += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = write(to, buffer + done, size_t(got - done));
      if (n > 0) done += n;
      else if (n == 0) errno = EIO;
      if (n == 0 || (n < 0 && errno != EINTR)) return false;
    }
  }
}

// An inode number is unique only within one device, so both must match.
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A name of temporary form beside `target` that leads to it too, locked
// like a temporary (its descriptor in `fd`) so that no other run takes it
// for an abandoned one; empty where the file system has no hard links.
std::string KeepUnderTemporaryName(const std::string& target, int& fd) {
  static std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const fs::path path(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryNamePrefix(path.filename().string());
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::string kept = (folder / name).string();
    // A second link, not a rename, keeps the old file reachable while `target` never goes missing.
    if (link(target.c_str(), kept.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // O_NONBLOCK keeps the open from waiting should the name lead to a pipe. If the open fails,
    // `fd` stays as it was and the kept name is still returned.
    fd = open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
    return kept;
  }
  return {};
}

}  // namespace

// Device and inode are compared first, so hard and symbolic links to one file count as the same;
// resolved paths decide only when a stat fails.
bool SameFile(const std::string& a, const std::string& b) {
  if (IsStandardStream(a) || IsStandardStream(b)) return false;  // an input is read whole first
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// Also true for a path such as /dev/stdout, or for the very file standard output is redirected to.
bool IsStandardOutput(const std::string& path) {
  if (IsStandardStream(path)) return true;
  struct stat named {}, standardOutput {};
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
         SameInode(named, standardOutput);
}

void CheckMayCreate(const std::string& output, bool overwrite) {
  struct stat existing {};
  if (!IsStandardStream(output) && stat(output.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    throw FileError(output + ": is a folder (to clean into a folder, use -o " + output + ")");
  // lstat sees the link itself, so a symbolic link to nothing counts as existing too.
  if (!overwrite && !IsStandardStream(output) && lstat(output.c_str(), &existing) == 0) {
    const bool regular = stat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    throw OutputExists(output + ": already exists (use -f to " + (regular ? "overwrite" : "write into") + " it)");
  }
}

void CheckOutputPath(const std::string& input, const std::string& output, bool overwrite) {
  // Checked before anything else, and `overwrite` does not lift it.
  if (SameFile(input, output)) throw FileError(output + ": is the input file; it is never overwritten");
  CheckMayCreate(output, overwrite);
}

PendingOutput::PendingOutput(const std::string& destination, bool overwrite)
    : destination_(destination), target_(destination), overwrite_(overwrite) {
  struct stat named {}, led {};
  if (IsStandardStream(destination)) {
    intoStream_ = true;
  } else if (lstat(destination.c_str(), &named) == 0) {
    const bool leads = stat(destination.c_str(), &led) == 0;
    if (!leads) throw FileError(destination + ": is a symbolic link to nothing (" + ErrnoText() + "); it is not written through");
    if (S_ISDIR(led.st_mode)) throw FileError(destination + ": is a folder");
    intoStream_ = !S_ISREG(led.st_mode);
    std::error_code error;
    // With the link resolved, the later rename replaces the file it leads to and the link
    // survives.
    if (S_ISLNK(named.st_mode) && !intoStream_) target_ = fs::canonical(destination, error).string();
    if (error) throw FileError(destination + ": the file it links to cannot be found (" + error.message() + ")");
  }
  const fs::path target(IsStandardStream(destination) ? "standard-output" : target_);
  std::error_code error;
  // A rename works only within one file system, so the temporary goes beside its target; a
  // stream's is copied, so it can live in the system's temporary folder.
  const fs::path folder = intoStream_              ? fs::temp_directory_path(error)
                          : target.has_parent_path() ? target.parent_path()
                                                     : fs::path(".");
  RemoveStaleTemporaries(folder.string());
  fd_ = CreateTemporaryFile(folder.string(), target.filename().string(), temporary_, slot_);
  if (fd_ < 0) throw FileError(destination + ": cannot write in " + folder.string() + " (" + ErrnoText() + ")");
  // The duplicate shares the open file description, so a flock on it outlasts the caller closing
  // the released descriptor. Checks and Deliver also read through it.
  lockFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (lockFd_ < 0) {
    // Saved first, since the calls in Discard may change errno.
    const std::string reason = ErrnoText();
    Discard();
    throw FileError(destination + ": cannot write in " + folder.string() + " (" + reason + ")");
  }
  // fchmod ignores the umask, which is why NewFileMode has already taken it off.
  if (!intoStream_) fchmod(fd_, NewFileMode(target_));
}

PendingOutput::~PendingOutput() {
  if (!done_) Discard();
}

// The caller owns the descriptor from here on; with fd_ at -1, Discard does not close it a second
// time.
int PendingOutput::ReleaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void PendingOutput::CheckStillThere() const {
  struct stat held {}, named {};
  // The inode must still have a name, and the temporary's name must still lead to it; a different
  // file put under that name fails as well.
  if (fstat(lockFd_, &held) == 0 && held.st_nlink > 0 && stat(temporary_.c_str(), &named) == 0 &&
      SameInode(held, named))
    return;
  throw FileError(destination_ + ": the file being written (" + temporary_ +
                  ") was removed by another program during the run; nothing was put in place");
}

void PendingOutput::Commit() { CommitTogether({this}); }

void PendingOutput::Deliver() {
  const bool toStandardOutput = IsStandardStream(destination_);
  const std::string name = toStandardOutput ? "standard output" : destination_;
  const int into = toStandardOutput ? STDOUT_FILENO : open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (into < 0) throw FileError(name + ": cannot be opened for writing (" + ErrnoText() + ")");
  bool written = CopyInto(into, lockFd_);
  std::string reason = ErrnoText();
  // close runs even after a failed copy, and its own error counts as a failed write because some
  // file systems report one only then. Standard output stays open.
  if (!toStandardOutput && close(into) != 0 && written) {
    written = false;
    reason = ErrnoText();
  }
  if (!written) throw FileError(name + ": write failed (" + reason + ")");
}

void PendingOutput::Place() {
  // The second round serves one case: no file was seen, one appeared before the rename, and
  // overwriting is allowed. The next look then takes the replacing path below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat existing {};
    const bool exists = lstat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
      throw FileError(destination_ + ": is no longer a regular file; it was left untouched");
    if (!exists || !overwrite_) {
      if (RenameNoReplace(temporary_.c_str(), target_.c_str()) == 0) {
        created_ = placed_ = true;
        return;
      }
      if (errno == EEXIST && overwrite_) continue;  // appeared meanwhile: look at it again
      const std::string reason = errno == EEXIST ? "appeared meanwhile and was left untouched" : ErrnoText();
      throw FileError(destination_ + ": could not be put in place (" + reason + ")");
    }
    // Empty where no link could be made; the output is still put in place, but Undo then cannot
    // bring the old file back.
    replaced_ = KeepUnderTemporaryName(target_, replacedFd_);
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
      const std::string reason = ErrnoText();
      // placed_ is still false, so this drops only the kept name; the temporary is left for
      // Discard.
      Settle();
      throw FileError(destination_ + ": could not be put in place (" + reason + ")");
    }
    placed_ = true;
    return;
  }
  throw FileError(destination_ + ": could not be put in place (it keeps changing)");
}

void PendingOutput::Undo() {
  if (!placed_) return;
  placed_ = false;
  if (!replaced_.empty()) {
    // One rename puts the old file back over the output, with no moment in which the name is
    // missing.
    rename(replaced_.c_str(), target_.c_str());
    replaced_.clear();
    return;
  }
  struct stat held {}, named {};
  // Removes the name only while it still leads to this output, so a file another program has since
  // put there is left alone.
  if (created_ && fstat(lockFd_, &held) == 0 && stat(target_.c_str(), &named) == 0 && SameInode(held, named))
    unlink(target_.c_str());
  // A file replaced where none could be kept stays replaced by the output.
}

void PendingOutput::Settle() {
  if (!replaced_.empty()) unlink(replaced_.c_str());
  replaced_.clear();
  if (replacedFd_ >= 0) close(replacedFd_);
  replacedFd_ = -1;
  // False for an output written into a stream, or after a failed rename; those keep their
  // temporary until Discard.
  if (placed_) {
    done_ = true;
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
    UnregisterTemporaryFile(slot_);
  }
}

void PendingOutput::Discard() {
  // Set first so that the destructor does not discard again.
  done_ = true;
  if (fd_ >= 0) close(fd_);
  if (lockFd_ >= 0) close(lockFd_);
  fd_ = lockFd_ = -1;
  unlink(temporary_.c_str());
  UnregisterTemporaryFile(slot_);
}

// Streams come before renames because bytes sent to a stream cannot be taken back, while a failed
// delivery at this point has not yet changed any regular destination.
void CommitTogether(const std::vector<PendingOutput*>& outputs) {
  try {
    for (PendingOutput* output : outputs) output->CheckStillThere();
    for (PendingOutput* output : outputs)
      if (output->intoStream_) output->Deliver();
    // Lives to the end of the enclosing try block, so it covers Undo and Settle as well as the
    // renames.
    const CleanupSignalsHeld held;  // all renamed, or none
    try {
      for (PendingOutput* output : outputs)
        if (!output->intoStream_) output->Place();
    } catch (...) {
      // The reverse order matters when two outputs share a target: the second kept the first's
      // file, so undoing it first restores that, and undoing the first then restores the original.
      for (auto it = outputs.rbegin(); it != outputs.rend(); ++it) (*it)->Undo();
      throw;
    }
    // Old files are let go only after the last rename has succeeded, since until then Undo may
    // need them.
    for (PendingOutput* output : outputs) output->Settle();
  } catch (...) {
    for (PendingOutput* output : outputs) output->Discard();
    throw;
  }
  // Those written into a stream: their temporaries go now.
  for (PendingOutput* output : outputs)
    if (!output->done_) output->Discard();
}

}  // namespace quelo::cli
