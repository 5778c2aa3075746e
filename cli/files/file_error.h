// The error of one file's job, shared by every part of the tool that reads
// or writes files, so that a batch can tell it from a fault of the tool.
#pragma once

#include <stdexcept>

namespace quelo::cli {

// A failure on one file, with a message fit to show the user.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quelo::cli
