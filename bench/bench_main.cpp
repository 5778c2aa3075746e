// quelo_bench: Google Benchmark's command line. On the console the usual
// output is followed by the side-by-side tables of RatioReporter; with
// --benchmark_format=json or csv the output is Google Benchmark's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>

#include "bench/ratio_reporter.h"

namespace {

bool AsksForMachineFormat(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 && std::strcmp(argv[i] + 19, "console") != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool machineFormat = AsksForMachineFormat(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (machineFormat) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    quelo::bench::RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                               : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}
