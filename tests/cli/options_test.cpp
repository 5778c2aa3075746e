// The command line: both modes, values checked, usage errors as one line
// with status 2.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quelo::cli {
namespace {

ParsedCommandLine Parse(std::vector<const char*> args, std::string* errors = nullptr) {
  args.insert(args.begin(), "quelo");
  std::ostringstream out, err;
  ParsedCommandLine parsed = ParseCommandLine(int(args.size()), args.data(), out, err);
  if (errors) *errors = err.str();
  return parsed;
}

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
  EXPECT_FALSE(batch.options->intensity);

  const auto presetOnly = Parse({"-i", "0.2", "--save-preset", "p.aupreset"});
  ASSERT_TRUE(presetOnly.options);
  EXPECT_TRUE(presetOnly.options->inputs.empty());
}

TEST(Options, UsageErrorsAreOneLineWithStatusTwo) {
  const std::vector<std::vector<const char*>> cases = {
      {"-i", "1.5", "a.wav", "b.wav"}, {"-i", "abc", "a.wav", "b.wav"}, {"-i", "-0.1", "a.wav", "b.wav"},
      {"--bogus", "a.wav", "b.wav"},   {"a.wav"},                       {"a.wav", "b.wav", "c.wav"},
      {},                              {"-o", "dir"},                   {"-j", "0", "a.wav", "b.wav"},
  };
  for (const auto& args : cases) {
    std::string errors;
    const auto parsed = Parse(args, &errors);
    EXPECT_FALSE(parsed.options) << errors;
    EXPECT_EQ(parsed.exitCode, 2) << errors;
    EXPECT_EQ(errors.rfind("quelo: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST(Options, HelpAndVersionExitCleanly) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    const auto parsed = Parse({flag});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitCode, 0) << flag;
  }
}

}  // namespace
}  // namespace quelo::cli
