// The report's three forms: the text for reading (harmonics one by one, then
// in bands, treated or not, totals, singular and plural, silence and empty
// files said in words), and JSON and CSV parsed back field by field.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <map>
#include <sstream>

#include "cli/report/report_formats.h"
#include "tests/cli/report/report_test_support.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// The header and one record go through the same stream, as a whole file would be printed. The JSON
// test below expects exactly one line from this, so for that format the header must add no line of
// its own.
std::string Printed(ReportFormat format, const DroneReport& report) {
  std::ostringstream out;
  PrintReportHeader(out, format);
  PrintReport(out, format, report);
  return out.str();
}

// The line of `text` that starts with `start`, or "".
std::string LineStarting(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  // Calling rfind with position 0 tests only the start of the line, and the first match wins.
  // Callers therefore pass the padding too: "  1" alone would also match the rows for 11, 12 and
  // 13-24.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

// The last three words of a line, as numbers.
std::vector<double> LastNumbers(const std::string& line) {
  std::istringstream words(line);
  std::vector<std::string> all{std::istream_iterator<std::string>(words), {}};
  std::vector<double> numbers;
  // The line needs at least three words and the last three must be numeric, since std::stod throws
  // on anything else. Callers first assert that the line was found.
  for (size_t i = all.size() - 3; i < all.size(); ++i) numbers.push_back(std::stod(all[i]));
  return numbers;
}

TEST(DroneReportText, ListsEveryHarmonicInBandsWithTreatedMarksAndTotals) {
  // 93 harmonics fit because 93 x 236.5 = 21994.5 Hz is below 22050 while the 94th is not. 11 are
  // treated because 11 x 236.5 = 2601.5 Hz is below 2756.2 and 12 x 236.5 = 2838 Hz is above it.
  const std::string text = Printed(ReportFormat::kText, CleanedDroneReport(44100, 236.5, 3));
  for (const char* expected : {"in.wav: 44100 Hz, 1 channel, 3.00 s\n",
                               "  method: median, treats the 11 harmonics below 2756.2 Hz (of 93 up to 22050 Hz)\n",
                               "  fundamental: 236.5 Hz set; found at 236.50 Hz, steady over the file\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  struct Row {
    const char* start;
    const char* treated;
    double inputDb;
  };
  // Levels of several harmonics combine as powers, so the squared amplitudes are summed before
  // taking the logarithm. One harmonic of amplitude 0.1 gives 10 log10(0.01) = -20 dB; the 11th
  // alone gives about -40.8 dB.
  auto db = [](int first, int last) {  // harmonics first ... last at 0.1 / n
    double power = 0;
    for (int n = first; n <= last; ++n) power += 0.01 / (n * n);
    return 10 * std::log10(power);
  };
  // The rows cover both sides of the treated limit (11 and 12), a middle band, the last band,
  // which stops at harmonic 93, and the two totals. An empty mark means that the row's treated
  // column is not checked.
  for (const Row& row : {Row{"  1         ", "yes", db(1, 1)}, Row{"  11        ", "yes", db(11, 11)},
                         Row{"  12        ", "no", db(12, 12)}, Row{"  13-24     ", "none", db(13, 24)},
                         Row{"  49-93     ", "none", db(49, 93)}, Row{"  treated   ", "", db(1, 11)},
                         Row{"  drone     ", "", db(1, 93)}}) {
    const std::string line = LineStarting(text, row.start);
    ASSERT_FALSE(line.empty()) << row.start << "\n" << text;
    if (*row.treated) {
      // The spaces around the mark matter: without the trailing one, "no" would also be found in
      // "none".
      EXPECT_NE(line.find(std::string("  ") + row.treated + " "), std::string::npos) << line;
    }
    const auto numbers = LastNumbers(line);  // input, output, change
    EXPECT_NEAR(numbers[0], row.inputDb, 0.25) << line;
    // The change is -20 dB in untreated rows as well, because the test signal is lowered at every
    // harmonic; the treated mark does not alter what is measured.
    EXPECT_NEAR(numbers[2], -20.0, 0.15) << line;
  }
  EXPECT_NE(text.find("  treated   11 harmonics"), std::string::npos) << text;
  EXPECT_NE(text.find("  drone     93 harmonics"), std::string::npos) << text;
  EXPECT_EQ(LineStarting(text, "  14 "), "") << "harmonics past the first dozen are in bands";
}

TEST(DroneReportText, SaysSilenceEmptinessAbsenceAndSingularsInWords) {
  DroneReport silent = CleanedDroneReport(8000, 236.5, 1, false, 0.0);
  DroneReport empty = CleanedDroneReport(8000, 236.5, 0);
  // Half of 600 Hz is 300 Hz, so 236.5 Hz fits and its second harmonic at 473 Hz does not. This
  // reaches the singular wording.
  DroneReport single = CleanedDroneReport(600, 236.5, 8, true);  // one harmonic below 300 Hz
  // The signal's series is at 300 Hz while the setting, the last argument, is 236.5 Hz, so nothing
  // is found at the set frequency.
  DroneReport absent = CleanedDroneReport(8000, 300, 3, false, 0.1, 236.5);
  absent.otherSeriesHz = 300;
  // The copy is taken after otherSeriesHz is set, so it still names the 300 Hz series. The table
  // below nevertheless expects no warning once the method is "none".
  DroneReport unchanged = absent;  // --fundamental auto found nothing
  unchanged.method = "none";
  unchanged.analysis.treatedBelowHz = 0;
  for (HarmonicLevel& harmonic : unchanged.analysis.harmonics) harmonic.treated = false;
  // 240 Hz is the fourth harmonic of 60 Hz, so a drone is found and the warning must still point
  // to the lower series.
  DroneReport multiple = CleanedDroneReport(8000, 240, 3);
  multiple.otherSeriesHz = 60;
  struct Case {
    const char* name;
    // Held by reference, so each report has to be a named local that outlives the loop over the
    // cases.
    const DroneReport& report;
    const char* text;     // in the report
    const char* warning;  // in the warning, "" for none
  };
  for (const Case& c : {Case{"silent", silent, "in.wav: 8000 Hz, 1 channel, 1.00 s, silent: nothing to measure\n", "is silent"},
                        Case{"empty", empty, "in.wav: 8000 Hz, 1 channel, empty (no frames): nothing to measure\n", "no audio"},
                        Case{"one harmonic", single, "treats the one harmonic up to 300 Hz\n", ""},
                        Case{"one harmonic", single, "  treated   1 harmonic ", ""},
                        Case{"absent", absent, "no drone found there", "at 300.0 Hz is present (--fundamental 300.0 treats it)"},
                        Case{"written unchanged", unchanged, "  method: none, the input was written unchanged\n", ""},
                        Case{"a multiple", multiple, "found at 240.00 Hz",
                             "the drone found at 240.00 Hz is part of a steady harmonic series at 60.0 Hz"}}) {
    const std::string text = Printed(ReportFormat::kText, c.report);
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find("-200"), std::string::npos) << c.name;
    const auto warning = DroneWarning(c.report);
    if (*c.warning) {
      // The assertion must come before the dereference on the next line; it leaves the test if
      // there is no warning.
      ASSERT_TRUE(warning) << c.name;
      EXPECT_NE(warning->find(c.warning), std::string::npos) << *warning;
    } else {
      EXPECT_FALSE(warning) << c.name << ": " << *warning;
    }
  }
  EXPECT_EQ(Printed(ReportFormat::kText, silent).find("harmonic"), std::string::npos);
}

TEST(DroneReportJson, OneRecordPerLineWithEveryHarmonic) {
  DroneReport report = CleanedDroneReport(44100, 236.5, 3);
  // The name holds a quote and a line break. Both must be escaped in the output, or the record
  // would not parse or would spread over two lines.
  report.name = "take \"one\"\n.wav";
  const std::string text = Printed(ReportFormat::kJson, report);
  ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const auto record = nlohmann::json::parse(text);
  EXPECT_EQ(record["quelo_report"], 1);
  EXPECT_EQ(record["file"], report.name);
  EXPECT_EQ(record["sample_rate"], 44100);
  EXPECT_EQ(record["channels"], 1);
  EXPECT_EQ(record["frames"], 132300);
  EXPECT_EQ(record["method"], "median");
  EXPECT_EQ(record["silent"], false);
  EXPECT_EQ(record["drone_found"], true);
  EXPECT_NEAR(double(record["kept_fundamental_hz"]), 236.5, 0.05);
  EXPECT_TRUE(record["warning"].is_null());
  EXPECT_NEAR(double(record["fundamental"]["setting_hz"]), 236.5, 1e-9);
  EXPECT_NEAR(double(record["fundamental"]["found_hz"]), 236.5, 0.02);
  EXPECT_EQ(record["treated"]["harmonics"], 11);
  EXPECT_EQ(record["drone"]["harmonics"], 93);
  EXPECT_NEAR(double(record["drone"]["change_db"]), -20.0, 0.1);
  const auto& harmonics = record["harmonics"];
  ASSERT_EQ(harmonics.size(), 93u);
  // The first harmonic, the last treated, the first untreated and the last of all; the array
  // counts from 0, hence n - 1.
  for (int n : {1, 11, 12, 93}) {
    const auto& h = harmonics[n - 1];
    EXPECT_EQ(h["n"], n);
    EXPECT_NEAR(double(h["frequency_hz"]), n * 236.5, 1e-3);
    EXPECT_EQ(h["treated"], n <= 11);
    // Harmonic 93 lies only 55.5 Hz under half the sample rate, and its input level is not held to
    // this tolerance.
    if (n < 93) {
      EXPECT_NEAR(double(h["input_db"]), 20 * std::log10(0.1 / n), 0.2) << n;
    }
    EXPECT_TRUE(h["stands_out"].get<bool>()) << n;
  }

  // With silence the harmonics are still listed, but levels and changes are null instead of
  // numbers.
  const auto silent = nlohmann::json::parse(Printed(ReportFormat::kJson, CleanedDroneReport(8000, 236.5, 1, false, 0)));
  EXPECT_EQ(silent["silent"], true);
  EXPECT_TRUE(silent["drone"]["input_db"].is_null());
  EXPECT_TRUE(silent["kept_fundamental_hz"].is_null());
  EXPECT_TRUE(silent["harmonics"][0]["change_db"].is_null());
  EXPECT_NE(silent["warning"].get<std::string>().find("silent"), std::string::npos);

  // File names are bytes; the record stays valid UTF-8 whatever they hold.
  DroneReport latin1 = CleanedDroneReport(8000, 236.5, 1);
  // The byte E9 opens a multi-byte sequence in UTF-8, and the "." after it cannot continue one. It
  // is therefore replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  latin1.name = "caf\xe9.wav";
  const auto named = nlohmann::json::parse(Printed(ReportFormat::kJson, latin1));
  EXPECT_EQ(named["file"], "caf\xef\xbf\xbd.wav");
}

// Fields of one CSV line (quoted fields with doubled quotes).
std::vector<std::string> CsvFields(const std::string& line) {
  // Starting with one empty field means that each separating comma opens the next one, so a
  // trailing comma yields a last empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // This test has to precede the plain quote test, which would otherwise toggle twice and lose
    // the character. The cell "a, ""b"".wav" thus reads as a, "b".wav, its comma kept because
    // quoted is still true there.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
    else if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

TEST(DroneReportCsv, AHeaderThenOneRowPerFile) {
  DroneReport report = CleanedDroneReport(44100, 236.5, 3);
  report.name = "a, \"b\".wav";
  std::ostringstream out;
  PrintCsvHeader(out);
  PrintCsvReport(out, report);
  PrintCsvReport(out, CleanedDroneReport(8000, 236.5, 0));
  std::istringstream lines(out.str());
  std::string header, first, second, more;
  std::getline(lines, header), std::getline(lines, first), std::getline(lines, second);
  // Both rows have been read, so a further line would mean a stray row or an unexpected line
  // break.
  EXPECT_FALSE(std::getline(lines, more));
  const auto names = CsvFields(header);
  std::map<std::string, std::string> row, emptyRow;
  const auto values = CsvFields(first), emptyValues = CsvFields(second);
  // Equal counts are asserted first because the loop below indexes both rows by the header's
  // positions.
  ASSERT_EQ(values.size(), names.size());
  ASSERT_EQ(emptyValues.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) row[names[i]] = values[i], emptyRow[names[i]] = emptyValues[i];
  EXPECT_EQ(row["file"], report.name);
  EXPECT_EQ(row["sample_rate"], "44100");
  EXPECT_EQ(row["harmonics"], "93");
  EXPECT_EQ(row["treated_harmonics"], "11");
  EXPECT_EQ(row["drone_found"], "1");
  EXPECT_NEAR(std::stod(row["fundamental_found_hz"]), 236.5, 0.02);
  EXPECT_NEAR(std::stod(row["drone_change_db"]), -20.0, 0.1);
  EXPECT_NEAR(std::stod(row["treated_change_db"]), -20.0, 0.1);
  // A file without frames still gets a full-width row; what could not be measured is an empty
  // cell, not a zero.
  EXPECT_EQ(emptyRow["empty"], "1");
  EXPECT_EQ(emptyRow["drone_input_db"], "");
  EXPECT_EQ(emptyRow["fundamental_found_hz"], "");
}

}  // namespace
}  // namespace quelo::test
