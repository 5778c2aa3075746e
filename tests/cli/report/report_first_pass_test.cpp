// The first pass in the machine-readable reports: its spans and the
// fundamental's range as the text says them, a JSON field and fixed CSV
// columns, empty where the file was cleaned in one pass.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report/report_formats.h"
#include "tests/cli/report/report_test_support.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {

// The CSV row under its header, by column name (no quoted cells here but
// the warning, which stays before the first pass's columns).
std::map<std::string, std::string> CsvRow(const DroneReport& report) {
  std::ostringstream out;
  PrintCsvHeader(out);
  PrintCsvReport(out, report);
  std::istringstream lines(out.str());
  std::string header, row;
  std::getline(lines, header);
  std::getline(lines, row);
  const auto split = [](const std::string& line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) cells.emplace_back();
      else cells.back() += c;
    }
    return cells;
  };
  const auto names = split(header), values = split(row);
  EXPECT_EQ(names.size(), values.size()) << row;
  std::map<std::string, std::string> cells;
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) cells[names[i]] = values[i];
  return cells;
}

nlohmann::json JsonRecord(const DroneReport& report) {
  std::ostringstream out;
  PrintJsonReport(out, report);
  return nlohmann::json::parse(out.str());
}

TEST(ReportFirstPass, SpansAndRangeInJsonAndCsv) {
  DroneReport two = CleanedDroneReport(44100, 236.5, 2, true);
  two.firstPass = FirstPassFound{{{0.3, 5.25, 236.4, 236.6}, {7.0, 12.6, 236.5, 236.52}}, 236.4, 236.5, 236.6};
  const auto record = JsonRecord(two)["first_pass"];
  EXPECT_EQ(record["drone_found"], true);
  ASSERT_EQ(record["spans"].size(), 2u);
  EXPECT_EQ(record["spans"][1]["start_s"], 7.0);
  EXPECT_EQ(record["spans"][1]["end_s"], 12.6);
  EXPECT_EQ(record["spans"][0]["lowest_hz"], 236.4);
  EXPECT_EQ(record["spans"][1]["highest_hz"], 236.52);
  EXPECT_EQ(record["lowest_hz"], 236.4);
  EXPECT_EQ(record["median_hz"], 236.5);
  EXPECT_EQ(record["highest_hz"], 236.6);
  auto row = CsvRow(two);
  EXPECT_EQ(row["first_pass_drone_found"], "1");
  EXPECT_EQ(row["first_pass_spans"], "2");
  EXPECT_EQ(row["first_pass_start_s"], "0.300");
  EXPECT_EQ(row["first_pass_end_s"], "12.600");
  EXPECT_EQ(row["first_pass_drone_s"], "10.550");
  EXPECT_EQ(row["first_pass_lowest_hz"], "236.400");
  EXPECT_EQ(row["first_pass_median_hz"], "236.500");
  EXPECT_EQ(row["first_pass_highest_hz"], "236.600");
  // No drone found by the first pass: the flag, no spans, no range.
  two.firstPass = FirstPassFound{};
  EXPECT_EQ(JsonRecord(two)["first_pass"]["drone_found"], false);
  EXPECT_TRUE(JsonRecord(two)["first_pass"]["spans"].empty());
  EXPECT_TRUE(JsonRecord(two)["first_pass"]["median_hz"].is_null());
  row = CsvRow(two);
  EXPECT_EQ(row["first_pass_drone_found"], "0");
  EXPECT_EQ(row["first_pass_spans"], "0");
  EXPECT_EQ(row["first_pass_median_hz"], "");
  // One pass (the median method): null, and empty cells.
  const DroneReport one = CleanedDroneReport(44100, 236.5, 2);
  EXPECT_TRUE(JsonRecord(one)["first_pass"].is_null());
  row = CsvRow(one);
  EXPECT_EQ(row.count("first_pass_spans"), 1u);
  EXPECT_EQ(row["first_pass_drone_found"], "");
  EXPECT_EQ(row["first_pass_highest_hz"], "");
}

}  // namespace
}  // namespace quelo::test
