// Console output of quelo_bench followed by side-by-side tables.
//
// Contract
// - Benchmarks named "<family>/<implementation>/<argument>" (the argument
//   optional) form one comparison row per family and argument; the
//   implementation named "quelo" is the reference of its row.
// - Each run is printed as the console reporter prints it. When the run
//   repeats, the tables use its median aggregate, otherwise the single run.
// - At the end one table per family with "quelo" and at least one other
//   implementation (families alphabetically, arguments in numeric order,
//   our own implementations first) lists, for every argument, quelo's time
//   and each other implementation's time as a multiple of quelo's (above 1:
//   quelo takes less time). Every other benchmark follows in a summary of
//   its time and counters.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quelo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Result {
    std::string name;
    double nanoseconds;
    std::map<std::string, double> counters;
  };
  struct Row {
    std::string argument;
    std::map<std::string, double> nanoseconds;  // by implementation
  };
  struct Family {
    std::vector<std::string> implementations;
    std::vector<Row> rows;
  };

  std::map<std::string, Family> GroupIntoFamilies() const;
  void PrintFamily(const std::string& name, Family family);
  void PrintSummary(const std::vector<Result>& results);

  std::vector<Result> results_;
};

}  // namespace quelo::bench
