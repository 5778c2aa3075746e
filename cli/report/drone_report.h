// The report of one cleaned file: the drone's measurement with what the
// method treats, the harmonics grouped for reading, the totals, and the
// warning when the input holds no drone at the fundamental. Its forms
// (text, JSON, CSV) are in report_formats.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/analysis/drone_analysis.h"
#include "cli/analysis/harmonic_series_finder.h"
#include "dsp/analysis/drone_guide.h"

namespace quelo::cli {

// What a suppression method treats, as far as the measurement is concerned.
struct DroneMethod {
  std::string name = "median";
  bool treatsEveryHarmonic = false;  // else only those below a sixteenth of the rate
  bool treatsNothing = false;        // the input is written unchanged

  double TreatedBelowHz(double sampleRate) const {
    return treatsNothing ? 0 : sampleRate / (treatsEveryHarmonic ? 2 : 16);
  }
};

// What the tool's first pass over the whole file found (its two passes):
// the spans with a drone and the fundamental's range over them.
struct FirstPassFound {
  std::vector<DroneSpan> spans;
  double lowestHz = 0, medianHz = 0, highestHz = 0;
};

struct DroneReport {
  std::string name;    // the input's file name
  std::string method;  // the method's name
  DroneAnalysis analysis;
  std::optional<double> otherSeriesHz;  // see OtherSeries
  // Where the file was cleaned in two passes: whether a drone is there is
  // the first pass's answer, for the report and the warning alike.
  std::optional<FirstPassFound> firstPass;

  bool DroneFound() const { return firstPass ? !firstPass->spans.empty() : analysis.DroneFound(); }
};

// Harmonics first ... last (numbers) taken together.
struct HarmonicGroup {
  int first = 0, last = 0;  // 0 ... 0 when empty
  double lowestHz = 0, highestHz = 0;
  int count = 0;
  int treated = 0;  // how many of them the method treats
  double inputPower = 0, outputPower = 0;

  int Count() const { return count; }
};

// The first dozen harmonics one by one, then octave bands of them: 13-24,
// 25-48, 49-96, ...
std::vector<HarmonicGroup> GroupHarmonics(const DroneAnalysis& analysis);
// The treated harmonics and every harmonic, each summed.
HarmonicGroup TreatedTotal(const DroneAnalysis& analysis);
HarmonicGroup AllTotal(const DroneAnalysis& analysis);

// 10 log10(power); none for no power at all (digital silence).
std::optional<double> Decibels(double power);

// "1 harmonic", "3 harmonics".
std::string Counted(int count, const std::string& singular, const std::string& plural);

// The fundamental of `series`, the steadiest harmonic series a
// HarmonicSeriesFinder saw in the input (its Strongest()), where the drone
// is not that series: where no drone is found at the setting and the series
// lies elsewhere, or where the drone found is a multiple of it (every
// harmonic of 240 Hz is one of 60 Hz hum).
std::optional<double> OtherSeries(const DroneAnalysis& analysis, const std::optional<HarmonicSeries>& series);

// The line to print on standard error (without the tool's name) when the
// drone is not what the input holds: an empty or silent input, or one whose
// harmonics at the fundamental do not stand above the neighbouring spectrum,
// naming another steady series and the option that would treat it where one
// was found; or a drone that is part of a series of a lower fundamental.
// None when the drone is there and nothing else explains it better, and
// for an input written unchanged (nothing treated), which says so itself.
std::optional<std::string> DroneWarning(const DroneReport& report);

}  // namespace quelo::cli
