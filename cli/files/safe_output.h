// Writing outputs without ever damaging files the user did not ask to
// replace: never onto an input, never over an existing file without
// permission, and never a half-written file under the final name.
#pragma once

#include <string>
#include <vector>

#include "cli/files/sound_file.h"

namespace quelo::cli {

// The output exists and may not be replaced (no -f): a batch skips the file.
class OutputExists : public FileError {
 public:
  using FileError::FileError;
};

// "-": standard input as an INPUT, standard output as an output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// True when both names lead to the same file (same device and inode), or,
// when `b` does not exist yet, to the same place.
bool SameFile(const std::string& a, const std::string& b);

// Throws FileError when `output` is a folder, OutputExists when it exists
// and `overwrite` is false.
void CheckMayCreate(const std::string& output, bool overwrite);

// Throws FileError when `output` may not be written: it is `input` (under any
// name), or OutputExists when it exists and `overwrite` is false.
void CheckOutputPath(const std::string& input, const std::string& output, bool overwrite);

// True when `path` names standard output: "-", or a name (such as
// /dev/stdout) that leads to the file standard output is open on.
bool IsStandardOutput(const std::string& path);

// An output written under a temporary name until it is complete, then put
// in place by Commit() (or CommitTogether with the other outputs of the
// same file), and removed otherwise (destruction, signal).
//
// Where it goes depends on what the destination is when the output starts:
// - nothing, or a regular file: the temporary is beside it (beside the file
//   a symbolic link leads to, for a link) and is renamed onto it; nothing
//   but a regular file is ever replaced.
// - "-", a device, a FIFO, a socket, or a link to one of them (/dev/null,
//   /dev/stdout): the temporary is in the temporary folder ($TMPDIR) and
//   Commit() writes it into the destination, which stays what it was.
//   Nothing incomplete reaches it, but what was written cannot be taken
//   back.
// A symbolic link that leads nowhere is refused (FileError).
class PendingOutput {
 public:
  PendingOutput(const std::string& destination, bool overwrite);  // throws FileError
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The descriptor of the temporary file; the caller owns it from now on.
  // The temporary's lock (see temporary_files.h) stays with this object.
  int ReleaseDescriptor();
  const std::string& TemporaryPath() const { return temporary_; }
  // Throws FileError when the temporary is no longer there (another
  // program removed it while it was written).
  void CheckStillThere() const;
  void Commit();  // throws FileError; on failure the temporary is removed

 private:
  friend void CommitTogether(const std::vector<PendingOutput*>& outputs);
  void Deliver();  // into a stream or a special file
  void Place();    // renamed onto the destination, keeping what it replaces
  void Undo();     // the destination back as it was before Place
  void Settle();   // the output is final: let go of what Place kept
  void Discard();

  std::string destination_;
  std::string target_;  // where the bytes go: the destination, or the file its link leads to
  std::string temporary_;
  bool overwrite_;
  bool intoStream_ = false;
  int fd_ = -1;
  int lockFd_ = -1;  // the temporary, locked while it exists
  int slot_ = -1;
  bool done_ = false;
  // What Place did, for Undo: created the destination, or replaced the
  // file now kept under `replaced_` (empty: replaced, but not kept).
  bool created_ = false, placed_ = false;
  std::string replaced_;
  int replacedFd_ = -1;  // its lock
};

// Puts every output in place or none: first those written into streams and
// special files (which cannot be taken back, so that a failure there leaves
// nothing in place), then renames the others as one step that a signal does
// not interrupt, undoing those done when one fails; a file an output
// replaced is then back. Throws FileError with the failure; every output's
// temporary is then removed.
void CommitTogether(const std::vector<PendingOutput*>& outputs);

}  // namespace quelo::cli
