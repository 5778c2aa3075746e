/*
 * Turns one file's drone measurement into the figures and sentences of its report. Sum is the
 * common base of the octave groups and both totals, while OtherSeries decides whether a different
 * harmonic series explains the input better. Its result reaches DroneWarning through the report's
 * otherSeriesHz, which must be filled in beforehand.
 */
#include "cli/report/drone_report.h"

#include <cmath>
#include <cstdio>

namespace quelo::cli {
namespace {

constexpr int kSingleHarmonics = 12;
// Relative: around 236.5 Hz it allows about 5.9 Hz either way.
constexpr double kFundamentalSpan = 0.025;  // a series this close to the setting is the drone

// Adds up the indices from `from` up to but not including `to`. The harmonics must be in ascending
// order, since the last one added sets the upper end; a `first` of 0 means none was added yet, so
// numbers must start at 1.
HarmonicGroup Sum(const std::vector<HarmonicLevel>& harmonics, size_t from, size_t to, bool treatedOnly) {
  HarmonicGroup group;
  for (size_t i = from; i < to; ++i) {
    const HarmonicLevel& harmonic = harmonics[i];
    if (treatedOnly && !harmonic.treated) continue;
    if (group.first == 0) group.first = harmonic.number, group.lowestHz = harmonic.frequencyHz;
    group.last = harmonic.number;
    group.highestHz = harmonic.frequencyHz;
    ++group.count;
    group.treated += harmonic.treated;
    group.inputPower += harmonic.inputPower;
    group.outputPower += harmonic.outputPower;
  }
  return group;
}

std::string Hz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f Hz", hz);
  return text;
}

// " in its first 10 s" where the measurement stopped early.
std::string Within(const DroneAnalysis& analysis) {
  if (analysis.analysedFrames >= analysis.frames) return "";
  char text[48];
  std::snprintf(text, sizeof text, " in its first %.0f s", analysis.analysedFrames / analysis.sampleRate);
  return text;
}

}  // namespace

std::vector<HarmonicGroup> GroupHarmonics(const DroneAnalysis& analysis) {
  std::vector<HarmonicGroup> groups;
  const size_t count = analysis.harmonics.size();
  for (size_t from = 0; from < count;) {
    // `from` is also the count already grouped: at 12 the band runs to 24 and holds harmonics 13
    // to 24. The last band is cut at the count, so 93 harmonics end with 49 to 93.
    const size_t to = from < kSingleHarmonics ? from + 1 : std::min(count, 2 * from);
    groups.push_back(Sum(analysis.harmonics, from, to, false));
    from = to;
  }
  return groups;
}

HarmonicGroup TreatedTotal(const DroneAnalysis& analysis) {
  return Sum(analysis.harmonics, 0, analysis.harmonics.size(), true);
}

HarmonicGroup AllTotal(const DroneAnalysis& analysis) {
  return Sum(analysis.harmonics, 0, analysis.harmonics.size(), false);
}

std::optional<double> Decibels(double power) {
  // Written as a negation so that NaN also gives none.
  if (!(power > 0)) return std::nullopt;
  return 10 * std::log10(power);
}

std::string Counted(int count, const std::string& singular, const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::optional<double> OtherSeries(const DroneAnalysis& analysis, const std::optional<HarmonicSeries>& series) {
  if (analysis.Silent() || !series) return std::nullopt;
  const double hz = series->fundamentalHz;
  if (!analysis.DroneFound())
    return std::fabs(hz / analysis.fundamentalHz - 1) > kFundamentalSpan ? std::optional(hz) : std::nullopt;
  const auto found = analysis.MeasuredFundamental();
  const double ratio = (found ? found->medianHz : analysis.fundamentalHz) / hz;
  // A drone at 240 Hz over a 60 Hz series has ratio 4 and passes; 236.5 Hz gives 3.94, which is
  // 0.058 off a whole number where 0.039 is allowed. The 1.5 rules out the drone's own series,
  // whose ratio is about 1.
  const bool multiple = ratio > 1.5 && std::fabs(ratio - std::round(ratio)) < 0.01 * ratio;
  return multiple ? std::optional(hz) : std::nullopt;
}

std::optional<std::string> DroneWarning(const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const std::string prefix = report.name + ": ";
  if (analysis.Empty()) return prefix + "the file holds no audio, so there is no drone to remove";
  if (analysis.Silent()) return prefix + "the file is silent, so there is no drone to remove";
  // Comes after the empty and silent cases, so those are reported even when the method treats
  // nothing.
  if (analysis.treatedBelowHz <= 0) return std::nullopt;
  if (analysis.harmonics.empty())
    return prefix + "no harmonic of " + Hz(analysis.fundamentalHz) + " lies below half the sample rate";
  char hint[200];
  // Asks the report, not the analysis, so a first pass's answer takes precedence where there was
  // one.
  if (report.DroneFound()) {
    if (!report.otherSeriesHz) return std::nullopt;
    const auto found = analysis.MeasuredFundamental();
    std::snprintf(hint, sizeof hint,
                  "the drone found at %.2f Hz is part of a steady harmonic series at %.1f Hz "
                  "(--fundamental %.1f treats all of it)",
                  found ? found->medianHz : analysis.fundamentalHz, *report.otherSeriesHz, *report.otherSeriesHz);
    return prefix + hint;
  }
  std::string line = prefix + "no drone at " + Hz(analysis.fundamentalHz) + Within(analysis) +
                     ": its harmonics do not stand above the neighbouring spectrum";
  if (report.otherSeriesHz) {
    std::snprintf(hint, sizeof hint, "; a steady harmonic series at %.1f Hz is present (--fundamental %.1f treats it)",
                  *report.otherSeriesHz, *report.otherSeriesHz);
    line += hint;
  }
  return line;
}

}  // namespace quelo::cli
