// The CSV forms of the report: the warning column, the long form with one
// row per file and harmonic, and text cells a spreadsheet reads safely.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "cli/report/report_formats.h"
#include "tests/cli/report/report_test_support.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Fields of one CSV line (quoted fields with doubled quotes).
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
    else if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

std::string Printed(ReportFormat format, const std::vector<DroneReport>& reports) {
  std::ostringstream out;
  PrintReportHeader(out, format);
  for (const DroneReport& report : reports) PrintReport(out, format, report);
  return out.str();
}

// Each row of a header-led CSV as a map of its header's names.
std::vector<std::map<std::string, std::string>> Rows(const std::string& csv) {
  const auto lines = Lines(csv);
  const auto names = Fields(lines.at(0));
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto values = Fields(lines[i]);
    EXPECT_EQ(values.size(), names.size()) << lines[i];
    auto& row = rows.emplace_back();
    for (size_t k = 0; k < names.size() && k < values.size(); ++k) row[names[k]] = values[k];
  }
  return rows;
}

TEST(ReportCsv, TheWarningHasAColumn) {
  const DroneReport silent = CleanedDroneReport(8000, 236.5, 1, false, 0), drone = CleanedDroneReport(44100, 236.5, 2);
  const auto rows = Rows(Printed(ReportFormat::kCsv, {silent, drone}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("warning"), *DroneWarning(silent));
  EXPECT_EQ(rows[1].at("warning"), "");
  EXPECT_EQ(Lines(Printed(ReportFormat::kCsv, {})).at(0).substr(0, 5), "file,") << "the header stays first";
}

// The long form holds what the JSON lists of every harmonic, row by row.
TEST(ReportCsv, HarmonicsFormHasARowPerFileAndHarmonic) {
  DroneReport first = CleanedDroneReport(44100, 236.5, 2), second = CleanedDroneReport(8000, 100, 1, true);
  second.name = "b.wav";
  const std::string csv = Printed(ReportFormat::kCsvHarmonics, {first, second});
  EXPECT_EQ(Lines(csv).at(0), "file,n,frequency_hz,treated,input_db,output_db,change_db,neighbours_db,stands_out");
  const auto rows = Rows(csv);
  ASSERT_EQ(rows.size(), first.analysis.harmonics.size() + second.analysis.harmonics.size());
  std::ostringstream json;
  PrintJsonReport(json, first);
  const auto record = nlohmann::json::parse(json.str());
  for (size_t i = 0; i < first.analysis.harmonics.size(); ++i) {
    const auto& row = rows[i];
    const auto& harmonic = record["harmonics"][i];
    EXPECT_EQ(row.at("file"), "in.wav");
    EXPECT_EQ(std::stoi(row.at("n")), harmonic["n"].get<int>());
    EXPECT_NEAR(std::stod(row.at("frequency_hz")), harmonic["frequency_hz"].get<double>(), 1e-9);
    EXPECT_EQ(row.at("treated") == "1", harmonic["treated"].get<bool>());
    EXPECT_NEAR(std::stod(row.at("change_db")), harmonic["change_db"].get<double>(), 1e-9);
    EXPECT_EQ(row.at("stands_out") == "1", harmonic["stands_out"].get<bool>());
  }
  EXPECT_EQ(rows.back().at("file"), "b.wav");
  EXPECT_EQ(rows.back().at("treated"), "1");
  EXPECT_EQ(Printed(ReportFormat::kCsvHarmonics, {}), Lines(csv).at(0) + "\n");
  EXPECT_EQ(ParseReportFormat("csv-harmonics"), ReportFormat::kCsvHarmonics);
}

// A file name is bytes: its cell is the JSON's text (invalid UTF-8 as
// U+FFFD), and one a spreadsheet would run as a formula starts with an
// apostrophe inside quotes. In both CSV forms.
TEST(ReportCsv, FileNamesReadAsTextInASpreadsheet) {
  struct Case {
    std::string name, cell;
  };
  const Case cases[] = {
      {"caf\xe9.wav", "caf\xef\xbf\xbd.wav"},
      {"\xff\xfe.wav", "\xef\xbf\xbd\xef\xbf\xbd.wav"},
      {"ok-\xc3\xa9.wav", "ok-\xc3\xa9.wav"},  // valid UTF-8 as it is
      {"=HYPERLINK(\"x\").wav", "'=HYPERLINK(\"x\").wav"},
      {"+1.wav", "'+1.wav"},
      {"-2+3.wav", "'-2+3.wav"},
      {"@SUM(A1).wav", "'@SUM(A1).wav"},
      {"\tx.wav", "'\tx.wav"},
      {"\rx.wav", "'\rx.wav"},
      {"a=b.wav", "a=b.wav"},
  };
  for (const Case& c : cases) {
    DroneReport report = CleanedDroneReport(8000, 236.5, 1);
    report.name = c.name;
    std::ostringstream json;
    PrintJsonReport(json, report);
    const std::string jsonName = nlohmann::json::parse(json.str())["file"];
    for (const ReportFormat format : {ReportFormat::kCsv, ReportFormat::kCsvHarmonics}) {
      const std::string csv = Printed(format, {report});
      const std::string row = csv.substr(csv.find('\n') + 1);
      EXPECT_EQ(Fields(row.substr(0, row.find('\n', row.find(".wav")))).at(0), c.cell) << c.name;
      EXPECT_TRUE(nlohmann::json::accept(nlohmann::json(csv).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)));
      if (c.cell[0] == '\'') {
        EXPECT_EQ(row.substr(0, 2), "\"'") << c.name;
      } else {
        EXPECT_EQ(c.cell, jsonName);
      }
    }
  }
}

}  // namespace
}  // namespace quelo::test
