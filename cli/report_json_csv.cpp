// The machine-readable forms: JSON Lines and CSV. Field names and meanings
// are listed in README.md; add fields, never rename or drop one.
#include <cstdio>
#include <sstream>

#include "cli/report_formats.h"

namespace quelo::cli {
namespace {

// Written as the first field of each record, so a reader can tell the layout before it looks at
// the rest.
constexpr int kJsonVersion = 1;

// `pattern` must hold exactly one floating-point conversion. Two decimals suit dB; callers pass
// "%.3f" for Hz and seconds and "%.0f" for the sample rate. The decimal sign follows the C locale,
// and both JSON and CSV need it to be a point, as in the "C" locale a program starts with.
std::string Number(double value, const char* pattern = "%.2f") {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // The bytes are taken as unsigned because a plain char may be signed: bytes from 0x80 up would
  // then be negative, pass the `< 0x20` test and be escaped as control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += char(c);
    }
  }
  return quoted + "\"";
}

std::string JsonDecibels(double power) {
  const auto db = Decibels(power);
  return db ? Number(*db) : "null";
}

// The unrounded levels are subtracted and only the result is rounded, so it can differ in the last
// digit from the printed levels: -20.004 and -49.996 print as -20.00 and -50.00, but the change is
// -29.99. If either side is digital silence the change is null, unlike the text form, which writes
// "-inf" for a silenced output.
std::string JsonChange(double input, double output) {
  const auto in = Decibels(input), out = Decibels(output);
  return in && out ? Number(*out - *in) : "null";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

// Used for the treated harmonics and for the whole drone alike, so both objects have the same
// keys. The count is always a number, while each level may be null on its own.
std::string JsonTotal(const HarmonicGroup& group) {
  return "{\"harmonics\":" + std::to_string(group.Count()) + ",\"input_db\":" + JsonDecibels(group.inputPower) +
         ",\"output_db\":" + JsonDecibels(group.outputPower) + ",\"change_db\":" +
         JsonChange(group.inputPower, group.outputPower) + "}";
}

// All four keys are written in either case; a fundamental that could not be measured gives nulls,
// so a reader need not test whether a key is there. The setting is always a number.
std::string JsonFundamental(const DroneAnalysis& analysis) {
  std::string text = "{\"setting_hz\":" + Number(analysis.fundamentalHz, "%.3f");
  if (const auto found = analysis.MeasuredFundamental())
    text += ",\"found_hz\":" + Number(found->medianHz, "%.3f") + ",\"lowest_hz\":" + Number(found->lowestHz, "%.3f") +
            ",\"highest_hz\":" + Number(found->highestHz, "%.3f");
  else
    text += ",\"found_hz\":null,\"lowest_hz\":null,\"highest_hz\":null";
  return text + "}";
}

// The three levels and the change go through the null-aware helpers, so a harmonic silenced by the
// treatment keeps its input level while output_db and change_db become null.
std::string JsonHarmonic(const HarmonicLevel& harmonic) {
  return "{\"n\":" + std::to_string(harmonic.number) + ",\"frequency_hz\":" + Number(harmonic.frequencyHz, "%.3f") +
         ",\"treated\":" + JsonBool(harmonic.treated) + ",\"input_db\":" + JsonDecibels(harmonic.inputPower) +
         ",\"output_db\":" + JsonDecibels(harmonic.outputPower) + ",\"change_db\":" +
         JsonChange(harmonic.inputPower, harmonic.outputPower) + ",\"neighbours_db\":" +
         JsonDecibels(harmonic.neighbourPower) + ",\"stands_out\":" + JsonBool(harmonic.Prominent()) + "}";
}

// Text without a comma, quote or line break is returned as it is. Otherwise it is wrapped in
// quotes and each inner quote is doubled: a"b,c.wav becomes "a""b,c.wav".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvDecibels(double power) {
  const auto db = Decibels(power);
  return db ? Number(*db) : "";
}

// Like JsonChange, but a missing value is an empty cell, so the column still exists and the later
// ones do not shift.
std::string CsvChange(double input, double output) {
  const auto in = Decibels(input), out = Decibels(output);
  return in && out ? Number(*out - *in) : "";
}

}  // namespace

// The match is exact and case-sensitive. An unknown name gives no value, which leaves it to the
// caller to refuse it.
std::optional<ReportFormat> ParseReportFormat(std::string_view name) {
  if (name == "text") return ReportFormat::kText;
  if (name == "json") return ReportFormat::kJson;
  if (name == "csv") return ReportFormat::kCsv;
  return std::nullopt;
}

void PrintReportHeader(std::ostream& out, ReportFormat format) {
  if (format == ReportFormat::kCsv) PrintCsvHeader(out);
}

void PrintReport(std::ostream& out, ReportFormat format, const DroneReport& report) {
  switch (format) {
    case ReportFormat::kText: return PrintTextReport(out, report);
    case ReportFormat::kJson: return PrintJsonReport(out, report);
    case ReportFormat::kCsv: return PrintCsvReport(out, report);
  }
}

void PrintJsonReport(std::ostream& out, const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const auto warning = DroneWarning(report);
  // The record is gathered here and inserted into `out` as one string, so number formatting set on
  // `out` cannot change the digits.
  std::ostringstream line;
  // The keys and commas are literal text, so a new field needs its own leading comma and a value
  // that is valid JSON by itself. The sample rate divides the frame count and must not be zero:
  // 1323000 frames at 44100 Hz give 30.000 seconds.
  line << "{\"quelo_report\":" << kJsonVersion << ",\"file\":" << JsonString(report.name)
       << ",\"sample_rate\":" << Number(analysis.sampleRate, "%.0f") << ",\"channels\":" << analysis.channels << ",\"measured_channels\":" << analysis.measuredChannels
       << ",\"frames\":" << analysis.frames << ",\"seconds\":" << Number(analysis.frames / analysis.sampleRate, "%.3f")
       << ",\"empty\":" << JsonBool(analysis.Empty()) << ",\"silent\":" << JsonBool(analysis.Silent())
       << ",\"method\":" << JsonString(report.method)
       << ",\"treated_below_hz\":" << Number(analysis.treatedBelowHz, "%.3f")
       << ",\"fundamental\":" << JsonFundamental(analysis) << ",\"drone_found\":" << JsonBool(analysis.DroneFound())
       << ",\"other_series_hz\":" << (report.otherSeriesHz ? Number(*report.otherSeriesHz, "%.3f") : "null")
       << ",\"warning\":" << (warning ? JsonString(*warning) : "null")
       << ",\"treated\":" << JsonTotal(TreatedTotal(analysis)) << ",\"drone\":" << JsonTotal(AllTotal(analysis))
       << ",\"harmonics\":[";
  // The comma goes before every element but the first, so an empty list gives [] and there is no
  // trailing comma.
  for (size_t i = 0; i < analysis.harmonics.size(); ++i) line << (i ? "," : "") << JsonHarmonic(analysis.harmonics[i]);
  line << "]}\n";
  out << line.str();
}

// The 23 names stand in the order in which PrintCsvReport writes its cells. Nothing ties the two
// together but that order, so a column has to be added at the same place in both.
void PrintCsvHeader(std::ostream& out) {
  out << "file,sample_rate,channels,frames,seconds,empty,silent,method,treated_below_hz,fundamental_setting_hz,"
         "fundamental_found_hz,fundamental_lowest_hz,fundamental_highest_hz,drone_found,other_series_hz,"
         "harmonics,treated_harmonics,treated_input_db,treated_output_db,treated_change_db,"
         "drone_input_db,drone_output_db,drone_change_db\n";
}

void PrintCsvReport(std::ostream& out, const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const auto found = analysis.MeasuredFundamental();
  const HarmonicGroup treated = TreatedTotal(analysis), all = AllTotal(analysis);
  std::ostringstream row;
  // An absent value still gets its commas: an unmeasured fundamental leaves three empty cells. The
  // order within groups matters too: median before lowest and highest, and the count of all
  // harmonics before that of the treated ones.
  row << CsvField(report.name) << "," << Number(analysis.sampleRate, "%.0f") << "," << analysis.channels << ","
      << analysis.frames << "," << Number(analysis.frames / analysis.sampleRate, "%.3f") << ","
      << (analysis.Empty() ? 1 : 0) << "," << (analysis.Silent() ? 1 : 0) << "," << CsvField(report.method) << ","
      << Number(analysis.treatedBelowHz, "%.3f") << "," << Number(analysis.fundamentalHz, "%.3f") << ","
      << (found ? Number(found->medianHz, "%.3f") : "") << "," << (found ? Number(found->lowestHz, "%.3f") : "") << ","
      << (found ? Number(found->highestHz, "%.3f") : "") << "," << (analysis.DroneFound() ? 1 : 0) << ","
      << (report.otherSeriesHz ? Number(*report.otherSeriesHz, "%.3f") : "") << "," << all.Count() << ","
      << treated.Count() << "," << CsvDecibels(treated.inputPower) << "," << CsvDecibels(treated.outputPower) << ","
      << CsvChange(treated.inputPower, treated.outputPower) << "," << CsvDecibels(all.inputPower) << ","
      << CsvDecibels(all.outputPower) << "," << CsvChange(all.inputPower, all.outputPower) << "\n";
  out << row.str();
}

}  // namespace quelo::cli
