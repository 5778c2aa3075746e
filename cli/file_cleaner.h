// Cleaning one file: read it, stream it through the effect, write the output
// aligned with the input (or the raw stream), the residue, the measurement
// of the drone before and after and its picture.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/analysis/harmonic_series_finder.h"
#include "cli/files/raw_input.h"
#include "cli/host/audio_effect.h"
#include "cli/report/drone_report.h"
#include "cli/report/report_formats.h"

namespace quelo::cli {

// "-" as `input` is standard input, as `output` or `residue` standard
// output; `outputType` (an extension: "wav", "raw") is the format of an
// output whose name has none.
inline constexpr double kWarningCheckSeconds = 10;

struct CleanJob {
  std::string input;
  std::string output;   // empty: none (only the residue, the report or the picture)
  std::string residue;  // empty: none; with keepLatency as delayed as the output
  std::string outputType;
  bool keepLatency = false;
  bool overwrite = false;
  bool measure = true;  // the drone in the first kWarningCheckSeconds, for the warning when there is none
  bool report = false;  // print the measurement
  ReportFormat reportFormat = ReportFormat::kText;
  std::string plot;     // the before/after picture (.png or .svg); empty: none
  DroneMethod method;   // what the effect treats, for the measurement
  double fundamentalHz = kDefaultFundamental;
  // --fundamental auto: the first pass (dsp/analysis/first_pass.h) over the
  // whole 40 ... 1000 Hz names the drone, then the cleaning runs at it (the
  // tracking method guided by that pass); with none found the output is the
  // input unchanged. Not for standard input.
  bool findFundamental = false;
  // The offline start (see AudioEffect::RestartWithWhatWasLearned): the
  // output is clean from its first frame. Without it the output is the
  // effect's own aligned stream, as a host renders it.
  bool learnFirst = true;
  RawInput raw;  // what a headerless input holds (--raw-rate, ...)
};

struct CleanOutcome {
  int64_t frames = 0;
  double sampleRate = 0;
  int channels = 0;
  int64_t clippedSamples = 0;         // in the output
  int64_t residueClippedSamples = 0;
  // Frames the input's header promises beyond those it holds (a recording
  // cut short); the outputs hold what was there and are complete files.
  int64_t missingFrames = 0;
  // Cut short by an unknown number of frames (an Ogg stream without its end).
  bool endMissing = false;
  // What an output's tags lack of the input's, one message each.
  std::vector<std::string> tagsNotCopied;
  std::optional<DroneReport> report;  // when the job measured the drone
  // With findFundamental: what the first pass found (none: written
  // unchanged): its median fundamental and the harmonics present.
  std::optional<HarmonicSeries> series;
};

// Called after every slice with the input frames consumed so far, the total
// (0 when the file does not say) and the file's sample rate.
using ProgressFunction = std::function<void(int64_t done, int64_t total, double sampleRate)>;

// The outputs (output, residue, picture) are put in place together once all
// are complete and checked (CommitTogether). Throws FileError or
// EffectError; then no output is left behind, and a file one of them was to
// replace is as it was.
CleanOutcome CleanFile(const CleanJob& job, AudioEffect& effect, const ProgressFunction& progress = {});

}  // namespace quelo::cli
