#include "cli/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "cli/sound_file.h"

namespace quelo::cli {
namespace {

std::string ClippingWarning(const std::string& path, int64_t samples) {
  return "quelo: " + path + ": " + std::to_string(samples) +
         " samples beyond full scale were clipped (a float format keeps them)";
}

class Worker {
 public:
  Worker(const std::vector<CleanJob>& jobs, std::atomic<size_t>& next, Progress& progress,
         std::vector<std::optional<CleanOutcome>>& outcomes)
      : jobs_(jobs), next_(next), progress_(progress), outcomes_(outcomes) {}

  void Run(const EffectFactory& makeEffect) {
    std::unique_ptr<AudioEffect> effect;
    for (size_t i = next_++; i < jobs_.size(); i = next_++) {
      try {
        if (!effect) effect = makeEffect();
        outcomes_[i] = Clean(jobs_[i], *effect);
      } catch (const std::exception& error) {
        progress_.Message(std::string("quelo: ") + error.what());
      }
    }
  }

 private:
  CleanOutcome Clean(const CleanJob& job, AudioEffect& effect) {
    int slot = -1;
    const std::string name = std::filesystem::path(job.input).filename().string();
    auto onProgress = [&](int64_t done, int64_t total, double rate) {
      if (slot < 0) slot = progress_.Begin(name, total, rate);
      progress_.Update(slot, done);
    };
    try {
      CleanOutcome outcome = CleanFile(job, effect, onProgress);
      progress_.End(slot);
      if (outcome.clippedSamples) progress_.Message(ClippingWarning(job.output, outcome.clippedSamples));
      if (outcome.residueClippedSamples)
        progress_.Message(ClippingWarning(job.residue, outcome.residueClippedSamples));
      return outcome;
    } catch (...) {
      progress_.End(slot);
      throw;
    }
  }

  const std::vector<CleanJob>& jobs_;
  std::atomic<size_t>& next_;
  Progress& progress_;
  std::vector<std::optional<CleanOutcome>>& outcomes_;
};

}  // namespace

BatchSummary RunBatch(const std::vector<CleanJob>& jobs, int threads, const EffectFactory& makeEffect,
                      Progress& progress, std::ostream& reportOut) {
  std::vector<std::optional<CleanOutcome>> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  const int count = std::clamp<int>(threads, 1, std::max<int>(1, int(jobs.size())));
  for (int t = 1; t < count; ++t)
    pool.emplace_back([&] { Worker(jobs, next, progress, outcomes).Run(makeEffect); });
  Worker(jobs, next, progress, outcomes).Run(makeEffect);
  for (std::thread& thread : pool) thread.join();

  BatchSummary summary;
  for (const auto& outcome : outcomes) {
    if (!outcome) {
      ++summary.failed;
      continue;
    }
    ++summary.cleaned;
    if (outcome->report) PrintDroneReport(reportOut, *outcome->report);
  }
  return summary;
}

}  // namespace quelo::cli
