// Turning the command line into one cleaning job per input file.
#pragma once

#include <stdexcept>
#include <vector>

#include "cli/file_cleaner.h"
#include "cli/options.h"

namespace quelo::cli {

// A command line that cannot be carried out as given (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// In batch mode each output (and residue) is named after its input, in the
// folder given (with -t TYPE its extension becomes TYPE, and so its format), and each picture NAME.png after its input NAME (also in
// single-file mode when --plot names a folder); two inputs that would share an output name are a usage
// error. Creates the folders; throws FileError when that fails.
std::vector<CleanJob> PlanJobs(const Options& options);

}  // namespace quelo::cli
