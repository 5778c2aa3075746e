// The command line: both modes, values checked, usage errors as one line
// with status 2.
#include "cli/options.h"

#include "cli/option_checks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quelo::test {

using namespace quelo::cli;

namespace {

// Adds the program name that argv[0] would hold; args is a copy, so the caller's list stays as it
// was. Help and version text goes to a local stream and is dropped, so a test that needs it calls
// ParseCommandLine itself.
ParsedCommandLine Parse(std::vector<const char*> args, std::string* errors = nullptr) {
  args.insert(args.begin(), "quelo");
  std::ostringstream out, err;
  ParsedCommandLine parsed = ParseCommandLine(int(args.size()), args.data(), out, err);
  if (errors) *errors = err.str();
  return parsed;
}

// Without -o the last of the two positionals is the output; with -o DIR all of them are inputs.
// The ASSERT before each group stops the test before an empty result is dereferenced.
TEST(Options, SingleAndBatchModes) {
  const auto single = Parse({"-i", "0.8", "--keep-latency", "--residue", "r.wav", "in.wav", "out.wav"});
  ASSERT_TRUE(single.options);
  EXPECT_EQ(single.options->inputs, std::vector<std::string>{"in.wav"});
  EXPECT_EQ(single.options->output, "out.wav");
  EXPECT_FLOAT_EQ(single.options->intensity.value(), 0.8f);
  EXPECT_TRUE(single.options->keepLatency);
  EXPECT_EQ(single.options->residue, "r.wav");

  const auto batch = Parse({"-j", "3", "-o", "dir", "a.wav", "b.flac", "c.aiff"});
  ASSERT_TRUE(batch.options);
  EXPECT_TRUE(batch.options->Batch());
  EXPECT_EQ(batch.options->inputs.size(), 3u);
  EXPECT_EQ(batch.options->jobs, 3);
  // An intensity that was not given stays empty rather than taking a default value, so the two can
  // be told apart later.
  EXPECT_FALSE(batch.options->intensity);

  const auto reported = Parse({"--report-format", "csv", "--plot", "p.svg", "in.wav", "out.wav"});
  ASSERT_TRUE(reported.options);
  EXPECT_TRUE(reported.options->report);  // a form implies the report
  EXPECT_EQ(reported.options->reportFormat, ReportFormat::kCsv);
  EXPECT_EQ(reported.options->plot, "p.svg");

  // Saving a preset is work enough by itself, so no INPUT is needed here; an empty command line,
  // in contrast, is a usage error in the table below.
  const auto presetOnly = Parse({"-i", "0.2", "--save-preset", "p.aupreset"});
  ASSERT_TRUE(presetOnly.options);
  EXPECT_TRUE(presetOnly.options->inputs.empty());
}

TEST(Options, MethodAndFundamental) {
  const auto none = Parse({"in.wav", "out.wav"});
  ASSERT_TRUE(none.options);
  EXPECT_FALSE(none.options->method);  // the tool's default, or a preset's
  EXPECT_FALSE(none.options->fundamental);
  EXPECT_FALSE(none.options->findFundamental);

  // The capital in Median, like AUTO further down, checks that these words are matched without
  // regard to case.
  const auto set = Parse({"--method", "Median", "--fundamental", "59.94", "in.wav", "out.wav"});
  ASSERT_TRUE(set.options);
  EXPECT_EQ(set.options->method, SuppressionMethod::kMedian);
  EXPECT_FLOAT_EQ(set.options->fundamental.value(), 59.94f);

  // The word auto sets a flag and leaves the number empty, so the two never have to share a
  // special value. Standard output as the target is accepted with it, whereas "-" as INPUT is
  // refused below because the input is read twice.
  const auto found = Parse({"--method", "tracking", "--fundamental", "AUTO", "-t", "wav", "in.wav", "-"});
  ASSERT_TRUE(found.options);
  EXPECT_EQ(found.options->method, SuppressionMethod::kTracking);
  EXPECT_TRUE(found.options->findFundamental);
  EXPECT_FALSE(found.options->fundamental);
}

// A repeated option takes its last value, as sox and ffmpeg do.
TEST(Options, RepeatedOptionTakesItsLastValue) {
  // Short and long spellings count as one option: -i 0.5 followed by --intensity 0.9 gives 0.9.
  // The doubled -f checks that a repeated flag is no error either.
  const auto parsed = Parse({"-i", "0.5", "-j", "2", "--intensity", "0.9", "-j", "3", "-f", "-f", "a.wav", "b.wav"});
  ASSERT_TRUE(parsed.options);
  EXPECT_FLOAT_EQ(parsed.options->intensity.value(), 0.9f);
  EXPECT_EQ(parsed.options->jobs, 3);
  EXPECT_EQ(parsed.options->inputs, std::vector<std::string>{"a.wav"});
}

// The message is searched for as a substring, so a case may give just the telling part: "not 9999"
// matches the start of the 20-digit number that is echoed back.
struct UsageErrorCase {
  std::vector<const char*> args;
  const char* message;  // part of the one line
};

TEST(Options, UsageErrorsAreOneLineInPlainWordsWithStatusTwo) {
  // Values such as -0.1 and -inf start with a dash and must still be read as the option's value,
  // not as an unknown option. For nan every ordered comparison is false, so a check for "below 0
  // or above 1" alone would let it through. The 20-digit job count exceeds any 64-bit integer and
  // must be refused, not wrapped or clamped.
  const std::vector<UsageErrorCase> cases = {
      {{"-i", "1.5", "a.wav", "b.wav"}, "--intensity must be a number from 0 to 1, not 1.5"},
      {{"-i", "abc", "a.wav", "b.wav"}, "--intensity must be a number from 0 to 1, not abc"},
      {{"-i", "-0.1", "a.wav", "b.wav"}, "not -0.1"},
      {{"-i", "inf", "a.wav", "b.wav"}, "not inf"},
      {{"-i", "nan", "a.wav", "b.wav"}, "not nan"},
      {{"-i", "-inf", "a.wav", "b.wav"}, "not -inf"},
      {{"-j", "0", "a.wav", "b.wav"}, "--jobs must be a whole number of at least 1, not 0"},
      {{"--report-format", "xml", "a.wav", "b.wav"}, "--report-format must be text, json, csv or csv-harmonics, not xml"},
      {{"-j", "2.5", "a.wav", "b.wav"}, "--jobs must be a whole number of at least 1, not 2.5"},
      {{"-j", "99999999999999999999", "a.wav", "b.wav"}, "a whole number of at least 1, not 9999"},
      {{"--intensty", "0.3", "a.wav", "b.wav"}, "unknown option --intensty (did you mean --intensity?)"},
      {{"--froce", "a.wav", "b.wav"}, "(did you mean --force?)"},
      {{"--keep", "a.wav", "b.wav"}, "(did you mean --keep-latency?)"},
      {{"--bogus", "a.wav", "b.wav"}, "unknown option --bogus (see"},
      {{"--method", "notch", "a.wav", "b.wav"}, "--method must be tracking or median, not notch"},
      {{"--fundamental", "30", "a.wav", "b.wav"}, "--fundamental must be a number from 40 to 1000 (in Hz) or auto, not 30"},
      {{"--fundamental", "fifty", "a.wav", "b.wav"}, "or auto, not fifty"},
      {{"--fundamental", "auto", "-", "b.wav"}, "--fundamental auto reads each INPUT twice"},
      {{"a.wav"}, "missing OUTPUT"},
      {{"a.wav", "b.wav", "c.wav"}, "expected INPUT OUTPUT"},
      {{}, "expected INPUT OUTPUT"},
      {{"-o", "dir"}, "-o DIR needs at least one INPUT"},
  };
  for (const auto& c : cases) {
    std::string errors;
    const auto parsed = Parse(c.args, &errors);
    EXPECT_FALSE(parsed.options) << errors;
    EXPECT_EQ(parsed.exitCode, 2) << errors;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(errors.rfind("quelo: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // Exactly one newline: a second line, such as a usage hint, would fail here, and so would a
    // message left without its line end.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST(Options, NearestOptionToATypo) {
  // The list holds two names that begin with --re and one that begins with --keep, which is what
  // makes the first ambiguous and the second not. -x differs from -i and -q by a single letter,
  // yet must bring no suggestion.
  const std::vector<std::string> names = {"--intensity", "-i", "--keep-latency", "--quiet", "-q", "--report",
                                          "--residue"};
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"--intesnity", "--intensity"},  // swapped neighbours
      {"--intensity=0.2", "--intensity"},
      {"-intensity", "--intensity"},
      {"--reprot", "--report"},
      {"--keep", "--keep-latency"},  // the only one it begins
      {"--re", ""},                  // begins two
      {"--loudness", ""},
      {"-x", ""},
  };
  // An empty string in the table stands for no suggestion, which NearestOption returns as an empty
  // optional.
  for (const auto& [typed, meant] : cases)
    EXPECT_EQ(NearestOption(typed, names).value_or(""), meant) << typed;
}

// One synopsis, and values named without the parser's type tags.
TEST(Options, HelpHasOneSynopsisAndNoTypeTags) {
  std::vector<const char*> args = {"quelo", "--help"};
  std::ostringstream out, err;
  ParseCommandLine(int(args.size()), args.data(), out, err);
  const std::string help = out.str();
  EXPECT_EQ(help.rfind("Usage: quelo [options] INPUT OUTPUT\n"
                       "       quelo [options] {--report | --plot FILE | --residue FILE} INPUT\n"
                       "       quelo [options] -o DIR INPUT...\n",
                       0),
            0u)
      << help;
  // The search is case-sensitive and not bound to whole words: [options] and INPUT pass, but a new
  // value name such as POINT would trip over INT.
  for (const char* tag : {"[OPTIONS]", "FLOAT", "INT", "TEXT", "POSITIVE", "[0 - 1]", "Positionals"})
    EXPECT_EQ(help.find(tag), std::string::npos) << tag << " in\n" << help;
  // The space after X pins the whole value name; a longer one beginning with X would not match.
  EXPECT_NE(help.find("-i,--intensity X "), std::string::npos) << help;
}

TEST(Options, HelpAndVersionExitCleanly) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    const auto parsed = Parse({flag});
    // Empty options do not by themselves mean an error: help and version leave them empty too, and
    // only the exit code, 0 here and 2 for a usage error, tells them apart.
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 0) << flag;
  }
}

}  // namespace
}  // namespace quelo::test
