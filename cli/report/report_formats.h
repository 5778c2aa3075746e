// The four forms of the report (--report-format).
//
// - text: for reading; the first dozen harmonics one by one, then octave
//   bands, each marked as treated or not, and the totals of the treated
//   harmonics and of the whole drone.
// - json: one object per file on a line of its own (JSON Lines), every
//   harmonic listed; fields in README.md, stable across versions.
// - csv: a header line, then one row per file with the summary fields and
//   the warning.
// - csv-harmonics: a header line, then one row per file and harmonic, the
//   harmonic's fields as in JSON (none for a file without harmonics).
// CSV text cells are valid UTF-8 (as in JSON) and never start a formula:
// one starting with =, +, -, @, a tab or a carriage return is quoted with a
// leading apostrophe.
// Levels are dB re a full-scale sine; a level of digital silence is "silent"
// in text, null in JSON and empty in CSV.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "cli/report/drone_report.h"

namespace quelo::cli {

enum class ReportFormat { kText, kJson, kCsv, kCsvHarmonics };

std::optional<ReportFormat> ParseReportFormat(std::string_view name);

// Once, before the first report (the CSV header; nothing for the others).
void PrintReportHeader(std::ostream& out, ReportFormat format);
void PrintReport(std::ostream& out, ReportFormat format, const DroneReport& report);

void PrintTextReport(std::ostream& out, const DroneReport& report);
void PrintJsonReport(std::ostream& out, const DroneReport& report);
void PrintCsvHeader(std::ostream& out);
void PrintCsvReport(std::ostream& out, const DroneReport& report);
void PrintCsvHarmonicsHeader(std::ostream& out);
void PrintCsvHarmonicsReport(std::ostream& out, const DroneReport& report);

}  // namespace quelo::cli
