// The machine-readable forms: JSON Lines and CSV. Field names and meanings
// are listed in README.md; add fields, never rename or drop one.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/report/report_formats.h"

namespace quelo::cli {
namespace {

// Fields in the order written, as the README lists them.
using Json = nlohmann::ordered_json;

constexpr int kJsonVersion = 1;

std::string Number(double value, const char* pattern = "%.2f") {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Numbers have fixed decimals, as in the CSV (dB 2, Hz and seconds 3):
// rounded here, then written by the library in the shortest form that reads
// back as the same double (so -36.90 is written -36.9). Levels of digital
// silence, and values not found, are null.
double Rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale + 0.0;  // + 0.0: no "-0.0"
}

Json JsonDecibels(double power) {
  const auto db = Decibels(power);
  return db ? Json(Rounded(*db, 2)) : Json(nullptr);
}

Json JsonChange(double input, double output) {
  const auto in = Decibels(input), out = Decibels(output);
  return in && out ? Json(Rounded(*out - *in, 2)) : Json(nullptr);
}

Json JsonHertz(std::optional<double> hz) { return hz ? Json(Rounded(*hz, 3)) : Json(nullptr); }

Json JsonTotal(const HarmonicGroup& group) {
  return {{"harmonics", group.Count()},
          {"input_db", JsonDecibels(group.inputPower)},
          {"output_db", JsonDecibels(group.outputPower)},
          {"change_db", JsonChange(group.inputPower, group.outputPower)}};
}

Json JsonFundamental(const DroneAnalysis& analysis) {
  const auto found = analysis.MeasuredFundamental();
  return {{"setting_hz", JsonHertz(analysis.fundamentalHz)},
          {"found_hz", JsonHertz(found ? std::optional(found->medianHz) : std::nullopt)},
          {"lowest_hz", JsonHertz(found ? std::optional(found->lowestHz) : std::nullopt)},
          {"highest_hz", JsonHertz(found ? std::optional(found->highestHz) : std::nullopt)}};
}

Json JsonHarmonic(const HarmonicLevel& harmonic) {
  return {{"n", harmonic.number},
          {"frequency_hz", JsonHertz(harmonic.frequencyHz)},
          {"treated", harmonic.treated},
          {"input_db", JsonDecibels(harmonic.inputPower)},
          {"output_db", JsonDecibels(harmonic.outputPower)},
          {"change_db", JsonChange(harmonic.inputPower, harmonic.outputPower)},
          {"neighbours_db", JsonDecibels(harmonic.neighbourPower)},
          {"stands_out", harmonic.Prominent()}};
}

// What the first pass found; null where the file was cleaned in one pass.
Json JsonFirstPass(const std::optional<FirstPassFound>& found) {
  if (!found) return nullptr;
  Json spans = Json::array();
  for (const DroneSpan& span : found->spans)
    spans.push_back({{"start_s", Rounded(span.startSeconds, 3)},
                     {"end_s", Rounded(span.endSeconds, 3)},
                     {"lowest_hz", JsonHertz(span.lowestHz)},
                     {"highest_hz", JsonHertz(span.highestHz)}});
  const bool drone = !found->spans.empty();
  return {{"drone_found", drone},
          {"spans", std::move(spans)},
          {"lowest_hz", JsonHertz(drone ? std::optional(found->lowestHz) : std::nullopt)},
          {"median_hz", JsonHertz(drone ? std::optional(found->medianHz) : std::nullopt)},
          {"highest_hz", JsonHertz(drone ? std::optional(found->highestHz) : std::nullopt)}};
}

// `text` as valid UTF-8: each byte that is not part of a valid sequence
// becomes U+FFFD, exactly as in the JSON record.
std::string ValidUtf8(const std::string& text) {
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// A text cell (a file name, the warning; never a number): valid UTF-8,
// quoted where it holds a separator, a quote or a line break; one that a
// spreadsheet would run as a formula (it starts with =, +, -, @, a tab or a
// carriage return) is quoted and starts with an apostrophe, which
// spreadsheets take for "text" and hide.
std::string CsvField(const std::string& raw) {
  const std::string text = ValidUtf8(raw);
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvDecibels(double power) {
  const auto db = Decibels(power);
  return db ? Number(*db) : "";
}

std::string CsvChange(double input, double output) {
  const auto in = Decibels(input), out = Decibels(output);
  return in && out ? Number(*out - *in) : "";
}

// The first pass's fixed columns: found, the spans' count, the first's
// start and the last's end, the seconds with a drone, the fundamental's
// range; empty where the file was cleaned in one pass (and the times and
// frequencies where no drone was found).
std::string CsvFirstPass(const std::optional<FirstPassFound>& found) {
  if (!found) return ",,,,,,,";
  const auto& spans = found->spans;
  if (spans.empty()) return "0,0,,,0.000,,,";
  double seconds = 0;
  for (const DroneSpan& span : spans) seconds += span.endSeconds - span.startSeconds;
  return "1," + std::to_string(spans.size()) + "," + Number(spans.front().startSeconds, "%.3f") + "," +
         Number(spans.back().endSeconds, "%.3f") + "," + Number(seconds, "%.3f") + "," +
         Number(found->lowestHz, "%.3f") + "," + Number(found->medianHz, "%.3f") + "," +
         Number(found->highestHz, "%.3f");
}

}  // namespace

std::optional<ReportFormat> ParseReportFormat(std::string_view name) {
  if (name == "text") return ReportFormat::kText;
  if (name == "json") return ReportFormat::kJson;
  if (name == "csv") return ReportFormat::kCsv;
  if (name == "csv-harmonics") return ReportFormat::kCsvHarmonics;
  return std::nullopt;
}

void PrintReportHeader(std::ostream& out, ReportFormat format) {
  if (format == ReportFormat::kCsv) PrintCsvHeader(out);
  if (format == ReportFormat::kCsvHarmonics) PrintCsvHarmonicsHeader(out);
}

void PrintReport(std::ostream& out, ReportFormat format, const DroneReport& report) {
  switch (format) {
    case ReportFormat::kText: return PrintTextReport(out, report);
    case ReportFormat::kJson: return PrintJsonReport(out, report);
    case ReportFormat::kCsv: return PrintCsvReport(out, report);
    case ReportFormat::kCsvHarmonics: return PrintCsvHarmonicsReport(out, report);
  }
}

void PrintJsonReport(std::ostream& out, const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const auto warning = DroneWarning(report);
  Json harmonics = Json::array();
  for (const HarmonicLevel& harmonic : analysis.harmonics) harmonics.push_back(JsonHarmonic(harmonic));
  const Json record = {
      {"quelo_report", kJsonVersion},
      {"file", report.name},
      {"sample_rate", std::llround(analysis.sampleRate)},
      {"channels", analysis.channels},
      {"measured_channels", analysis.measuredChannels},
      {"frames", analysis.frames},
      {"seconds", Rounded(analysis.frames / analysis.sampleRate, 3)},
      {"empty", analysis.Empty()},
      {"silent", analysis.Silent()},
      {"method", report.method},
      {"treated_below_hz", JsonHertz(analysis.treatedBelowHz)},
      {"fundamental", JsonFundamental(analysis)},
      {"drone_found", analysis.DroneFound()},
      {"kept_fundamental_hz", JsonHertz(analysis.steadyFundamentalHz > 0 ? std::optional(analysis.steadyFundamentalHz)
                                                                        : std::nullopt)},
      {"other_series_hz", JsonHertz(report.otherSeriesHz)},
      {"warning", warning ? Json(*warning) : Json(nullptr)},
      {"treated", JsonTotal(TreatedTotal(analysis))},
      {"drone", JsonTotal(AllTotal(analysis))},
      {"harmonics", std::move(harmonics)},
      {"first_pass", JsonFirstPass(report.firstPass)}};
  // A file name need not be UTF-8; JSON text must be: a byte that is not
  // part of a valid sequence is written as U+FFFD.
  out << record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void PrintCsvHeader(std::ostream& out) {
  out << "file,sample_rate,channels,frames,seconds,empty,silent,method,treated_below_hz,fundamental_setting_hz,"
         "fundamental_found_hz,fundamental_lowest_hz,fundamental_highest_hz,drone_found,other_series_hz,"
         "harmonics,treated_harmonics,treated_input_db,treated_output_db,treated_change_db,"
         "drone_input_db,drone_output_db,drone_change_db,warning,"
         "first_pass_drone_found,first_pass_spans,first_pass_start_s,first_pass_end_s,first_pass_drone_s,"
         "first_pass_lowest_hz,first_pass_median_hz,first_pass_highest_hz\n";
}

void PrintCsvReport(std::ostream& out, const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const auto found = analysis.MeasuredFundamental();
  const HarmonicGroup treated = TreatedTotal(analysis), all = AllTotal(analysis);
  std::ostringstream row;
  row << CsvField(report.name) << "," << Number(analysis.sampleRate, "%.0f") << "," << analysis.channels << ","
      << analysis.frames << "," << Number(analysis.frames / analysis.sampleRate, "%.3f") << ","
      << (analysis.Empty() ? 1 : 0) << "," << (analysis.Silent() ? 1 : 0) << "," << CsvField(report.method) << ","
      << Number(analysis.treatedBelowHz, "%.3f") << "," << Number(analysis.fundamentalHz, "%.3f") << ","
      << (found ? Number(found->medianHz, "%.3f") : "") << "," << (found ? Number(found->lowestHz, "%.3f") : "") << ","
      << (found ? Number(found->highestHz, "%.3f") : "") << "," << (analysis.DroneFound() ? 1 : 0) << ","
      << (report.otherSeriesHz ? Number(*report.otherSeriesHz, "%.3f") : "") << "," << all.Count() << ","
      << treated.Count() << "," << CsvDecibels(treated.inputPower) << "," << CsvDecibels(treated.outputPower) << ","
      << CsvChange(treated.inputPower, treated.outputPower) << "," << CsvDecibels(all.inputPower) << ","
      << CsvDecibels(all.outputPower) << "," << CsvChange(all.inputPower, all.outputPower) << ","
      << CsvField(DroneWarning(report).value_or("")) << "," << CsvFirstPass(report.firstPass) << "\n";
  out << row.str();
}

void PrintCsvHarmonicsHeader(std::ostream& out) {
  out << "file,n,frequency_hz,treated,input_db,output_db,change_db,neighbours_db,stands_out\n";
}

void PrintCsvHarmonicsReport(std::ostream& out, const DroneReport& report) {
  const std::string file = CsvField(report.name);
  std::ostringstream rows;
  for (const HarmonicLevel& harmonic : report.analysis.harmonics)
    rows << file << "," << harmonic.number << "," << Number(harmonic.frequencyHz, "%.3f") << ","
         << (harmonic.treated ? 1 : 0) << "," << CsvDecibels(harmonic.inputPower) << ","
         << CsvDecibels(harmonic.outputPower) << "," << CsvChange(harmonic.inputPower, harmonic.outputPower) << ","
         << CsvDecibels(harmonic.neighbourPower) << "," << (harmonic.Prominent() ? 1 : 0) << "\n";
  out << rows.str();
}

}  // namespace quelo::cli
