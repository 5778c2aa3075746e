// Running the quelo tool from a test: its exit status and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {

struct ToolResult {
  int status = -1;
  std::string out, err;
};

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command, standard output and error into files of a folder of
// their own so that they never show up among a test folder's files.
inline ToolResult RunCommand(const std::string& command) {
  static TemporaryFolder logs;
  const std::string redirected = command + " >" + (logs / "out") + " 2>" + (logs / "err");
  const int raw = std::system(redirected.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, FileBytes(logs / "out"), FileBytes(logs / "err")};
}

// quelo with `args` (already quoted as needed), standard input from
// /dev/null unless `args` redirects it.
inline ToolResult RunQuelo(const std::string& args) {
  return RunCommand(std::string(QUELO_TOOL) + " " + args + (args.find('<') == std::string::npos ? " </dev/null" : ""));
}

}  // namespace quelo::test
