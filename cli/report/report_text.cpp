/*
 * Builds the readable form of a report: a heading, the method, the first pass if there was one,
 * the fundamental, then a table of harmonic groups closed by two totals. The helpers only return
 * strings; PrintTextReport alone writes to the stream and decides how far the report goes,
 * stopping after the heading for a silent file and before the table where there are no harmonics.
 * Powers are passed around as they are and become dB only in Level and Change. The two row helpers
 * and the literal table header share column widths, so they must be changed together.
 */
#include <cstdio>

#include "cli/report/report_formats.h"

namespace quelo::cli {
namespace {

// `pattern` must hold exactly one floating-point conversion, as one double is passed. The result
// is cut at 63 characters, so text of unknown length, such as the file name, is joined on outside.
std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Level(double power) {
  const auto db = Decibels(power);
  return db ? Format("%.1f", *db) : "silent";
}

// The sign is forced: -20.0 dB in and -50.0 dB out give "-30.0". Sound reduced to digital silence
// has no finite difference and reads "-inf"; a silent input leaves the cell blank whatever the
// output is.
std::string Change(double input, double output) {
  const auto in = Decibels(input), out = Decibels(output);
  if (in && out) return Format("%+.1f", *out - *in);
  if (in) return "-inf";
  return "";
}

std::string Row(const std::string& label, const std::string& frequency, const std::string& treated, double input,
                double output) {
  char line[160];
  // The strings behind these c_str() calls are temporaries that live until the end of the full
  // expression, so the call must stay one statement.
  std::snprintf(line, sizeof line, "  %-9s %15s  %-9s %7s %7s %7s\n", label.c_str(), frequency.c_str(), treated.c_str(),
                Level(input).c_str(), Level(output).c_str(), Change(input, output).c_str());
  return line;
}

// The 26-wide cell spans Row's frequency and treated columns with the gap between them (15 + 2 +
// 9), which keeps the dB columns aligned.
std::string TotalRow(const std::string& label, int count, double input, double output) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-9s %-26s %7s %7s %7s\n", label.c_str(), Counted(count, "harmonic", "harmonics").c_str(),
                Level(input).c_str(), Level(output).c_str(), Change(input, output).c_str());
  return line;
}

// `group.treated` is a count, not a flag. A group of one is handled first, or it would read "all"
// instead of "yes"; 3 treated out of 8 give "3 of 8".
std::string TreatedMark(const HarmonicGroup& group) {
  if (group.Count() == 1) return group.treated ? "yes" : "no";
  if (group.treated == group.Count()) return "all";
  if (group.treated == 0) return "none";
  return std::to_string(group.treated) + " of " + std::to_string(group.Count());
}

std::string Heading(const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  std::string line = report.name + ": " + Format("%.0f Hz, ", analysis.sampleRate) +
                     Counted(analysis.channels, "channel", "channels");
  if (analysis.measuredChannels < analysis.channels)
    line += " (the first " + std::to_string(analysis.measuredChannels) + " measured)";
  if (analysis.Empty()) return line + ", empty (no frames): nothing to measure\n";
  line += Format(", %.2f s", analysis.frames / analysis.sampleRate);
  if (analysis.Silent()) return line + ", silent: nothing to measure\n";
  return line + "\n";
}

std::string MethodLine(const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const int all = int(analysis.harmonics.size()), treated = TreatedTotal(analysis).Count();
  // Half the sample rate is the highest frequency the file can hold: 24000 Hz at 48000 Hz.
  const std::string upTo = Format(" up to %.0f Hz", analysis.sampleRate / 2);
  if (analysis.treatedBelowHz <= 0) return "  method: none, the input was written unchanged\n";
  std::string line = "  method: " + report.method + ", treats ";
  // Must come before the next test: with no harmonics both counts are 0 and would match as "all".
  if (treated == 0 && all == 0) return line + "nothing: no harmonic lies" + upTo + "\n";
  if (treated == all) return line + (all == 1 ? "the one harmonic" : "all " + Counted(all, "harmonic", "harmonics")) + upTo + "\n";
  if (treated == 0)
    return line + "none of the " + Counted(all, "harmonic", "harmonics") + upTo +
           Format(" (none lies below %.1f Hz)\n", analysis.treatedBelowHz);
  return line + "the " + Counted(treated, "harmonic", "harmonics") + Format(" below %.1f Hz", analysis.treatedBelowHz) +
         " (of " + std::to_string(all) + upTo + ")\n";
}

// "first pass: a drone over 0.0-18.4 s, 236.46 to 236.52 Hz (median
// 236.49)"; a few spans one by one, more counted.
std::string FirstPassLine(const FirstPassFound& found) {
  if (found.spans.empty()) return "  first pass: no drone in the whole file, nothing treated\n";
  std::string line = "  first pass: a drone over ";
  // With six spans, four are written out and the rest become "and 2 more spans". The count goes
  // through %.0f because Format takes only a double.
  constexpr size_t kShown = 4;
  for (size_t i = 0; i < found.spans.size() && i < kShown; ++i)
    line += Format(i ? ", %.1f" : "%.1f", found.spans[i].startSeconds) + Format("-%.1f s", found.spans[i].endSeconds);
  if (found.spans.size() > kShown) line += Format(" and %.0f more spans", double(found.spans.size() - kShown));
  // A range this narrow barely shows at two decimals, so the median alone is printed.
  if (found.highestHz - found.lowestHz < 0.01) return line + Format(", at %.2f Hz\n", found.medianHz);
  return line + Format(", %.2f", found.lowestHz) + Format(" to %.2f Hz", found.highestHz) +
         Format(" (median %.2f)\n", found.medianHz);
}

std::string FundamentalLine(const DroneAnalysis& analysis) {
  std::string line = "  fundamental: " + Format("%.1f Hz set; ", analysis.fundamentalHz);
  // A measured fundamental is reported only once the drone counts as found; a drone can also be
  // found without a measurable fundamental, which has its own wording below.
  if (!analysis.DroneFound()) return line + "no drone found there: its harmonics do not stand above their neighbours\n";
  const auto found = analysis.MeasuredFundamental();
  if (!found) return line + "drone found, its fundamental not measurable\n";
  line += Format("found at %.2f Hz", found->medianHz);
  if (found->highestHz - found->lowestHz < 0.005) return line + ", steady over the file\n";
  return line + Format(" (%.2f", found->lowestHz) + Format(" to %.2f Hz over the file)\n", found->highestHz);
}

}  // namespace

void PrintTextReport(std::ostream& out, const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  out << Heading(report);
  if (analysis.Silent()) return;
  out << MethodLine(report);
  if (report.firstPass) out << FirstPassLine(*report.firstPass);
  out << FundamentalLine(analysis);
  if (analysis.harmonics.empty()) return;
  out << "  levels in dB re a full-scale sine\n"
      << "  harmonic          freq Hz  treated     input  output  change\n";
  // A group of one shows its number and frequency alone; a larger one shows ranges such as
  // "13-16", with the frequencies of its lowest and highest harmonic.
  for (const HarmonicGroup& group : GroupHarmonics(analysis)) {
    const bool single = group.Count() == 1;
    const std::string label = single ? std::to_string(group.first) : std::to_string(group.first) + "-" + std::to_string(group.last);
    const std::string frequency = single ? Format("%.1f", group.lowestHz)
                                         : Format("%.1f-", group.lowestHz) + Format("%.1f", group.highestHz);
    out << Row(label, frequency, TreatedMark(group), group.inputPower, group.outputPower);
  }
  const HarmonicGroup treated = TreatedTotal(analysis), all = AllTotal(analysis);
  out << TotalRow("treated", treated.Count(), treated.inputPower, treated.outputPower)
      << TotalRow("drone", all.Count(), all.inputPower, all.outputPower);
}

}  // namespace quelo::cli
