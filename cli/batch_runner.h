// Cleaning a list of files as tasks of a worker pool, one effect instance
// for each file cleaned at once; a failed file is reported and the others
// go on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/file_cleaner.h"
#include "cli/host/audio_effect.h"
#include "cli/host/worker_pool.h"
#include "cli/progress.h"

namespace quelo::cli {

using EffectFactory = std::function<std::unique_ptr<AudioEffect>()>;

// "quelo: PATH: 3 samples beyond full scale were clipped (...)", one
// sample said as such.
std::string ClippingWarning(const std::string& path, int64_t samples);

struct BatchSummary {
  int cleaned = 0;
  int skipped = 0;  // an output existed (without -f), with `skipExisting`
  int failed = 0;
};

// Errors and warnings (clipping, nothing to remove) go through `progress`;
// reports are printed to `reportOut` at the end, in the order of `jobs`, in
// their jobs' format (the CSV header once, even when every file failed).
// With `skipExisting` a file whose output exists is "skipped (exists)", as
// `ffmpeg -n` does, not failed. At most `filesAtOnce` files are cleaned at
// once, each by a task of `pool` (the effects made by `makeEffect` may put
// their own work there too); every job is taken up exactly once.
BatchSummary RunBatch(const std::vector<CleanJob>& jobs, int filesAtOnce, WorkerPool& pool,
                      const EffectFactory& makeEffect, Progress& progress, std::ostream& reportOut,
                      bool skipExisting = false);

}  // namespace quelo::cli
