#include "cli/job_plan.h"

#include <filesystem>
#include <map>

#include "cli/files/output_format.h"
#include "cli/files/safe_output.h"
#include "cli/files/sound_file.h"

namespace fs = std::filesystem;

namespace quelo::cli {
namespace {

void EnsureFolder(const std::string& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  // create_directories also returns false when it made nothing new, so the folder is looked at
  // again before this counts as a failure.
  if (!fs::create_directories(folder, error) && !fs::is_directory(folder))
    throw FileError(folder + ": cannot create this folder (" + error.message() + ")");
}

// The output of `input` in `folder`: its file name, with the extension
// `type` (-t) where one is given.
std::string InFolder(const std::string& folder, const std::string& input, const std::string& type = {}) {
  fs::path name = fs::path(input).filename();
  if (!type.empty()) name.replace_extension(type);
  return (fs::path(folder) / name).string();
}

// With -o DIR the residues go to a folder too: an existing one, or a new
// one whose name does not look like an audio file's.
void CheckResidueFolder(const std::string& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  if (fs::exists(folder, error))
    throw UsageError("--residue " + folder + " is not a folder (with -o DIR it names the folder of the residues)");
  // The caller passes only a non-empty name, which back() needs.
  if (MajorFormatForPath(folder) && folder.back() != '/')
    throw UsageError("--residue " + folder + " looks like a file name; with -o DIR it names a folder (end it with / to create it)");
}

// The picture of `input` in `folder`: its file name and ".png".
std::string PlotInFolder(const std::string& folder, const std::string& input) {
  // Appending to the full name keeps take.wav and take.flac apart, as take.wav.png and
  // take.flac.png.
  return (fs::path(folder) / (fs::path(input).filename().string() + ".png")).string();
}

CleanJob BaseJob(const Options& options) {
  CleanJob job;
  job.outputType = options.type;
  job.keepLatency = options.keepLatency;
  job.overwrite = options.force;
  job.report = options.report;
  job.measure = !options.quiet;  // else only for the report and the picture
  job.reportFormat = options.reportFormat;
  job.raw = options.raw;
  return job;
}

}  // namespace

std::vector<CleanJob> PlanJobs(const Options& options) {
  std::vector<CleanJob> jobs;
  if (!options.Batch()) {
    if (options.inputs.empty()) return jobs;
    CleanJob job = BaseJob(options);
    job.input = options.inputs[0];
    job.output = options.output;
    job.residue = options.residue;
    job.plot = options.plot;
    if (!job.plot.empty() && fs::is_directory(job.plot)) job.plot = PlotInFolder(job.plot, job.input);
    jobs.push_back(job);
    return jobs;
  }
  if (!options.residue.empty() && SameFile(options.residue, options.outputFolder))
    throw UsageError("--residue needs a folder other than the output folder");
  if (!options.residue.empty()) CheckResidueFolder(options.residue);
  std::map<std::string, std::string> inputOfName;
  for (const std::string& input : options.inputs) {
    CleanJob job = BaseJob(options);
    job.input = input;
    job.output = InFolder(options.outputFolder, input, options.type);
    const std::string name = fs::path(job.output).filename().string();
    if (const auto [it, added] = inputOfName.emplace(name, input); !added)
      throw UsageError(it->second + " and " + input + " would both be written as " + name);
    if (!options.residue.empty()) job.residue = InFolder(options.residue, input, options.type);
    if (!options.plot.empty()) job.plot = PlotInFolder(options.plot, input);
    jobs.push_back(job);
  }
  EnsureFolder(options.outputFolder);
  if (!options.residue.empty()) EnsureFolder(options.residue);
  if (!options.plot.empty()) EnsureFolder(options.plot);
  return jobs;
}

}  // namespace quelo::cli
