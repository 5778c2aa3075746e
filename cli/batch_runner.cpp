/*
 * Tasks submitted to the pool draw job indices from one shared atomic counter, and each cleans its
 * files with an effect of its own. Outcomes and results are sized beforehand with one element per
 * job, so tasks write to separate elements without a lock. Messages go out through the shared
 * progress while files are being cleaned; counts and reports are made only after the tasks have
 * been waited for, which keeps reports in job order whatever order the files finish in.
 */
#include "cli/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "cli/files/safe_output.h"
#include "cli/files/sound_file.h"

namespace quelo::cli {
namespace {

// What --fundamental auto found in `path`.
std::string SeriesLine(const std::string& path, const std::optional<HarmonicSeries>& series) {
  char text[160];
  if (!series) {
    std::snprintf(text, sizeof text, "no steady harmonic series with a fundamental from %g to %g Hz; written unchanged",
                  double(kLowestFundamental), double(kHighestFundamental));
  } else {
    std::snprintf(text, sizeof text, "steady harmonic series at %.2f Hz (%d of %d harmonics steady); cleaned around it",
                  series->fundamentalHz, series->steadyHarmonics, series->harmonics);
  }
  // The path is joined outside the fixed buffer, so a long one cannot truncate the message.
  return "quelo: " + path + ": " + text;
}

std::string CutShortWarning(const std::string& input, const CleanOutcome& outcome) {
  const std::string path = input == "-" ? "standard input" : input;
  // With no missing frames counted, only the stream's end is known to be absent, so no total is
  // given. Otherwise 900 frames there and 100 missing at 1000 Hz read as "900 of the 1000 frames"
  // and "0.100 s missing".
  if (outcome.missingFrames == 0)
    return "quelo: " + path + ": cut short: " + std::to_string(outcome.frames) +
           " frames are there, the end of its stream is missing; cleaned what is there";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", double(outcome.missingFrames) / outcome.sampleRate);
  return "quelo: " + path + ": cut short: " + std::to_string(outcome.frames) + " of the " +
         std::to_string(outcome.frames + outcome.missingFrames) + " frames its header promises are there (" +
         std::to_string(outcome.missingFrames) + " frames, " + seconds + " s missing); cleaned what is there";
}

enum class Result : char { kFailed, kCleaned, kSkipped };

class Worker {
 public:
  Worker(const std::vector<CleanJob>& jobs, std::atomic<size_t>& next, Progress& progress,
         std::vector<std::optional<CleanOutcome>>& outcomes, std::vector<Result>& results, bool skipExisting)
      : jobs_(jobs), next_(next), progress_(progress), outcomes_(outcomes), results_(results),
        skipExisting_(skipExisting) {}

  void Run(const EffectFactory& makeEffect) {
    std::unique_ptr<AudioEffect> effect;
    // The atomic increment gives each index to one worker. The counter ends beyond jobs.size(),
    // once for each worker that finds nothing left.
    for (size_t i = next_++; i < jobs_.size(); i = next_++) {
      try {
        // Made on the first job and reused for the later ones. Inside the try, a factory that
        // throws a std::exception fails only this job, and the next job tries again.
        if (!effect) effect = makeEffect();
        outcomes_[i] = Clean(jobs_[i], *effect);
        results_[i] = Result::kCleaned;
      } catch (const OutputExists& error) {
        // The result keeps its initial kFailed here, so an existing output counts as a failure
        // unless skipping was asked for.
        if (!skipExisting_) {
          progress_.Message(std::string("quelo: ") + error.what());
          continue;
        }
        results_[i] = Result::kSkipped;
        progress_.Message("quelo: " + jobs_[i].input + ": skipped (exists; -f overwrites it)");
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
      // The total and rate arrive with the first progress call, so the display slot is opened
      // then; until that call it stays -1.
      if (slot < 0) slot = progress_.Begin(name, total, rate);
      progress_.Update(slot, done);
    };
    try {
      CleanOutcome outcome = CleanFile(job, effect, onProgress);
      progress_.End(slot);
      if (job.findFundamental) progress_.Message(SeriesLine(job.input, outcome.series));
      if (outcome.missingFrames || outcome.endMissing) progress_.Message(CutShortWarning(job.input, outcome));
      for (const std::string& note : outcome.tagsNotCopied) progress_.Message("quelo: " + note);
      if (outcome.clippedSamples) progress_.Message(ClippingWarning(job.output, outcome.clippedSamples));
      if (outcome.residueClippedSamples)
        progress_.Message(ClippingWarning(job.residue, outcome.residueClippedSamples));
      if (outcome.report)
        if (const auto warning = DroneWarning(*outcome.report)) progress_.Message("quelo: " + *warning);
      return outcome;
    } catch (...) {
      progress_.End(slot);
      // Rethrown after the slot is ended, so that Run can tell an existing output from other
      // errors.
      throw;
    }
  }

  const std::vector<CleanJob>& jobs_;
  std::atomic<size_t>& next_;
  Progress& progress_;
  std::vector<std::optional<CleanOutcome>>& outcomes_;
  std::vector<Result>& results_;
  bool skipExisting_;
};

}  // namespace

std::string ClippingWarning(const std::string& path, int64_t samples) {
  return "quelo: " + path + ": " + std::to_string(samples) + (samples == 1 ? " sample" : " samples") +
         " beyond full scale " + (samples == 1 ? "was" : "were") + " clipped (a float format keeps them)";
}

BatchSummary RunBatch(const std::vector<CleanJob>& jobs, int filesAtOnce, WorkerPool& pool,
                      const EffectFactory& makeEffect, Progress& progress, std::ostream& reportOut,
                      bool skipExisting) {
  std::vector<std::optional<CleanOutcome>> outcomes(jobs.size());
  std::vector<Result> results(jobs.size(), Result::kFailed);
  std::atomic<size_t> next{0};
  // Each task takes files until none is left; a task no worker has started
  // yet runs here when waited for.
  std::vector<WorkerPool::TaskHandle> workers;
  // The inner max keeps the clamp's bounds in order when there are no jobs. With 3 jobs, 8 at once
  // gives 3 tasks and 0 gives 1.
  const int count = std::clamp<int>(filesAtOnce, 1, std::max<int>(1, int(jobs.size())));
  for (int t = 0; t < count; ++t)
    workers.push_back(pool.Submit([&] { Worker(jobs, next, progress, outcomes, results, skipExisting).Run(makeEffect); }));
  std::exception_ptr failure;
  for (const WorkerPool::TaskHandle& worker : workers) {
    try {
      WorkerPool::Wait(worker);
    } catch (...) {  // not a file's error (those are reported): out of memory, say
      // Later workers are still waited for, because they hold references to this function's
      // locals; the first exception is kept for rethrowing.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);

  BatchSummary summary;
  bool headerPrinted = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].report && !headerPrinted) PrintReportHeader(reportOut, jobs[i].reportFormat), headerPrinted = true;
    if (results[i] == Result::kSkipped) ++summary.skipped;
    if (results[i] == Result::kFailed) ++summary.failed;
    if (results[i] != Result::kCleaned) continue;
    ++summary.cleaned;
    // kCleaned is set only after the outcome is stored, so the optional holds a value here.
    if (jobs[i].report && outcomes[i]->report) PrintReport(reportOut, jobs[i].reportFormat, *outcomes[i]->report);
  }
  return summary;
}

}  // namespace quelo::cli
