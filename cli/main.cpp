// quelo: cleans the 236.5 Hz harmonic drone out of audio files.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cli/batch_runner.h"
#include "cli/files/safe_output.h"
#include "cli/files/sound_file.h"
#include "cli/files/temporary_files.h"
#include "cli/host/channel_parallel_effect.h"
#include "cli/host/effect_host.h"
#include "cli/host/worker_pool.h"
#include "cli/job_plan.h"
#include "cli/no_web_pages.h"
#include "cli/options.h"
#include "cli/preset_output.h"
#include "dsp/effect_settings.h"

namespace quelo::cli {
namespace {

// The cast matters because tolower is undefined for a negative char, which bytes beyond ASCII can
// be.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The options over the preset; without a preset the tool's own defaults
// (the tracking method) over the unit's start (the median method).
EffectSettings SettingsFrom(const Options& options) {
  // Method and fundamental may stay unset here, which keeps "not given" distinct from a chosen
  // value.
  EffectSettings settings;
  settings.intensity = options.intensity;
  settings.method = options.method;
  settings.fundamental = options.fundamental;
  if (options.preset.empty()) {
    // Done only without a preset: filling in the default beside a preset would make it look like
    // the user's own choice.
    if (!settings.method) settings.method = static_cast<SuppressionMethod>(Setting(SettingId::kMethod).defaultValue);
    return settings;
  }
  std::ifstream file(options.preset, std::ios::binary);
  if (!file) throw FileError(options.preset + ": the preset file cannot be opened");
  // Binary mode and stream buffer iterators take the bytes unchanged, whitespace included, as a
  // binary property list needs.
  settings.presetBytes.assign(std::istreambuf_iterator<char>(file), {});
  settings.presetName = options.preset;
  if (settings.presetBytes.empty()) throw FileError(options.preset + ": the preset file is empty");
  return settings;
}

// What the effect will run with, for the jobs' measurements and the search
// of --fundamental auto.
void DescribeTreatment(const EffectHost& effect, const Options& options, CleanJob& job) {
  const SuppressionMethod method = effect.Method();
  job.method.name = Lower(Setting(SettingId::kMethod).choices[static_cast<size_t>(method)]);
  job.method.treatsEveryHarmonic = method == SuppressionMethod::kTracking;
  job.fundamentalHz = effect.Fundamental();
  job.findFundamental = options.findFundamental;
  // The median method's output stays the unit's own unless asked: results
  // made with it before the tracking method match.
  job.learnFirst = job.method.treatsEveryHarmonic || options.learnFirst;
}

int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

int FilesAtOnce(const Options& options, size_t files) {
  const int wanted = options.jobs > 0 ? options.jobs : Cores();
  return int(std::min<size_t>(size_t(wanted), files));
}

// Each file renders its channels as tasks of the pool its file jobs run on,
// one instance per group of channels: workers that no file holds render
// the channels of the others. The first instance made takes the one
// already opened (it carries the checked preset); the others open their
// own.
EffectFactory Factory(std::unique_ptr<EffectHost> first, const EffectSettings& settings, WorkerPool& pool) {
  auto shared = std::make_shared<std::unique_ptr<EffectHost>>(std::move(first));
  auto mutex = std::make_shared<std::mutex>();
  auto instance = [shared, mutex, settings]() -> std::unique_ptr<AudioEffect> {
    {
      std::lock_guard lock(*mutex);
      if (*shared) return std::move(*shared);
    }
    return std::make_unique<EffectHost>(settings);
  };
  return [instance, &pool]() -> std::unique_ptr<AudioEffect> {
    return std::make_unique<ChannelParallelEffect>(instance, pool);
  };
}

// Three cleaned, one skipped and one failed print "quelo: 3 of 5 files cleaned, 1 skipped
// (exists), 1 failed". With --quiet the line appears only after a failure; skipped files alone do
// not bring it out.
void PrintSummary(const Options& options, const BatchSummary& summary) {
  if (options.quiet && summary.failed == 0) return;
  std::cerr << "quelo: " << summary.cleaned << " of " << summary.cleaned + summary.skipped + summary.failed
            << " files cleaned";
  if (summary.skipped) std::cerr << ", " << summary.skipped << " skipped (exists)";
  if (summary.failed) std::cerr << ", " << summary.failed << " failed";
  std::cerr << "\n";
}

// Reports go to standard output, unless the audio does (as "-" or under a
// name such as /dev/stdout).
std::ostream& ReportStream(const Options& options) {
  return IsStandardOutput(options.output) || IsStandardOutput(options.residue) ? std::cerr : std::cout;
}

int Run(const Options& options) {
  std::vector<CleanJob> jobs;
  EffectSettings settings;
  std::unique_ptr<EffectHost> first;
  try {
    jobs = PlanJobs(options);
    settings = SettingsFrom(options);
    first = std::make_unique<EffectHost>(settings);
    for (CleanJob& job : jobs) DescribeTreatment(*first, options, job);
    if (!options.savePreset.empty()) SavePreset(*first, options.savePreset, options.force, options.inputs);
  } catch (const UsageError& error) {
    std::cerr << "quelo: " << error.what() << "\n";
    return kUsage;
  } catch (const std::exception& error) {
    std::cerr << "quelo: " << error.what() << "\n";
    return kFailed;
  }
  if (jobs.empty()) return 0;

  Progress progress(!options.quiet && Progress::StandardErrorIsTerminal(), int(jobs.size()));
  const int filesAtOnce = FilesAtOnce(options, jobs.size());
  // A worker for each core, or each file asked for at once when more.
  WorkerPool pool(std::max(Cores(), filesAtOnce));
  const BatchSummary summary = RunBatch(jobs, filesAtOnce, pool, Factory(std::move(first), settings, pool), progress,
                                        ReportStream(options), options.Batch());
  progress.Finish();
  if (options.Batch()) PrintSummary(options, summary);
  return summary.failed ? kFailed : 0;
}

}  // namespace
}  // namespace quelo::cli

int main(int argc, char** argv) {
  const auto parsed = quelo::cli::ParseCommandLine(argc, argv, std::cout, std::cerr);
  // Absent options mean the command line is already dealt with: status 0 after help or version, 2
  // after an error.
  if (!parsed.options) return parsed.exitCode;
  quelo::cli::NeverOpenWebPages();
  quelo::cli::InstallTemporaryFileCleanup();
  return quelo::cli::Run(*parsed.options);
}
