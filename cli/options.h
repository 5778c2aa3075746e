// The command line of `quelo`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/files/raw_input.h"
#include "cli/report/report_formats.h"

namespace quelo::cli {

struct Options {
  std::vector<std::string> inputs;
  std::string output;        // single-file mode: OUTPUT
  std::string outputFolder;  // batch mode: -o DIR
  std::optional<float> intensity;
  std::optional<SuppressionMethod> method;  // none: a preset's, else tracking
  std::optional<float> fundamental;         // none: a preset's, else 236.5 Hz
  bool findFundamental = false;             // --fundamental auto
  std::string preset;
  std::string savePreset;
  std::string residue;  // a file, or in batch mode a folder
  std::string type;     // -t: the format of outputs named without an extension ("-")
  bool keepLatency = false;
  bool learnFirst = false;  // the offline start for the median method (tracking always has it)
  bool force = false;
  bool quiet = false;
  bool report = false;
  ReportFormat reportFormat = ReportFormat::kText;
  std::string plot;  // a picture file, or in batch mode a folder
  int jobs = 0;  // 0: one per core, at most one per file
  RawInput raw;  // every INPUT is headerless when given

  bool Batch() const { return !outputFolder.empty(); }
};

// "-" as INPUT is standard input, as OUTPUT, --residue or --save-preset
// standard output (one of them at most); with INPUT alone, --residue FILE,
// --report and --plot FILE write only the residue, the report, the picture.
struct ParsedCommandLine {
  std::optional<Options> options;  // none: exit at once with `exitCode`
  int exitCode = 0;
};

// Help and version go to `out`; usage errors to `err`, as one line, with
// exit code 2.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quelo::cli
