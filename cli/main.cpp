// quelo: cleans the 236.5 Hz harmonic drone out of audio files.
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cli/batch_runner.h"
#include "cli/channel_parallel_effect.h"
#include "cli/effect_host.h"
#include "cli/job_plan.h"
#include "cli/no_web_pages.h"
#include "cli/options.h"
#include "cli/preset_output.h"
#include "cli/sound_file.h"
#include "cli/temporary_files.h"

namespace quelo::cli {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

EffectSettings SettingsFrom(const Options& options) {
  EffectSettings settings;
  settings.intensity = options.intensity;
  if (options.preset.empty()) return settings;
  std::ifstream file(options.preset, std::ios::binary);
  if (!file) throw FileError(options.preset + ": the preset file cannot be opened");
  settings.presetBytes.assign(std::istreambuf_iterator<char>(file), {});
  settings.presetName = options.preset;
  if (settings.presetBytes.empty()) throw FileError(options.preset + ": the preset file is empty");
  return settings;
}

int ThreadCount(const Options& options, size_t files) {
  const int wanted = options.jobs > 0 ? options.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
  return int(std::min<size_t>(size_t(wanted), files));
}

// Each file renders its channels on the cores the batch leaves free, one
// instance per thread. The first instance made takes the one already
// opened (it carries the checked preset); the others open their own.
EffectFactory Factory(std::unique_ptr<EffectHost> first, const EffectSettings& settings, int batchThreads) {
  auto shared = std::make_shared<std::unique_ptr<EffectHost>>(std::move(first));
  auto mutex = std::make_shared<std::mutex>();
  auto instance = [shared, mutex, settings]() -> std::unique_ptr<AudioEffect> {
    {
      std::lock_guard lock(*mutex);
      if (*shared) return std::move(*shared);
    }
    return std::make_unique<EffectHost>(settings);
  };
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int threadsPerFile = std::max(1, cores / std::max(1, batchThreads));
  return [instance, threadsPerFile]() -> std::unique_ptr<AudioEffect> {
    return std::make_unique<ChannelParallelEffect>(instance, threadsPerFile);
  };
}

void PrintSummary(const Options& options, const BatchSummary& summary) {
  if (options.quiet && summary.failed == 0) return;
  std::cerr << "quelo: " << summary.cleaned << " of " << summary.cleaned + summary.skipped + summary.failed
            << " files cleaned";
  if (summary.skipped) std::cerr << ", " << summary.skipped << " skipped (exists)";
  if (summary.failed) std::cerr << ", " << summary.failed << " failed";
  std::cerr << "\n";
}

// Reports go to standard output, unless the audio does.
std::ostream& ReportStream(const Options& options) {
  return options.output == "-" || options.residue == "-" ? std::cerr : std::cout;
}

int Run(const Options& options) {
  std::vector<CleanJob> jobs;
  EffectSettings settings;
  std::unique_ptr<EffectHost> first;
  try {
    jobs = PlanJobs(options);
    settings = SettingsFrom(options);
    first = std::make_unique<EffectHost>(settings);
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
  const int batchThreads = ThreadCount(options, jobs.size());
  const BatchSummary summary = RunBatch(jobs, batchThreads, Factory(std::move(first), settings, batchThreads), progress,
                                        ReportStream(options), options.Batch());
  progress.Finish();
  if (options.Batch()) PrintSummary(options, summary);
  return summary.failed ? kFailed : 0;
}

}  // namespace
}  // namespace quelo::cli

int main(int argc, char** argv) {
  const auto parsed = quelo::cli::ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.options) return parsed.exitCode;
  quelo::cli::NeverOpenWebPages();
  quelo::cli::InstallTemporaryFileCleanup();
  return quelo::cli::Run(*parsed.options);
}
