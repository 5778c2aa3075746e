/*
 * Collects one time per benchmark while the usual console output is printed, then adds comparison
 * tables after it. ReportRuns reduces each batch of runs to at most one entry in results_, and
 * nothing is grouped before Finalize. Finalize splits the names into family, implementation and
 * argument: a family with quelo and at least one other implementation becomes a table of ratios,
 * and the remaining results go into a plain summary. Rows and columns are sorted when printed, so
 * the order of the runs does not show.
 */
#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace quelo::bench {
namespace {

// Matched exactly, this is the implementation whose time the others are divided by; matched as a
// prefix, it marks our own variants.
constexpr const char* kReference = "quelo";

struct NameParts {
  std::string family;
  std::string implementation;
  std::string argument;
};

// "family/implementation/argument..." -> its parts; false for other names.
bool SplitName(const std::string& name, NameParts& parts) {
  const size_t first = name.find('/');
  if (first == std::string::npos) return false;
  const size_t second = name.find('/', first + 1);
  parts.family = name.substr(0, first);
  // The implementation ends at the second slash and all that follows is the argument:
  // "fft_real_fwd/fftw/1024" gives "fftw" and "1024", and "a/b/64/2" keeps "64/2" whole. Without a
  // second slash the argument is empty.
  parts.implementation = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  parts.argument = second == std::string::npos ? "" : name.substr(second + 1);
  return !parts.implementation.empty();
}

// Our own implementations (quelo, quelo_<path>) first, then the others,
// each alphabetically: the order of the runs themselves may be shuffled.
bool ImplementationBefore(const std::string& a, const std::string& b) {
  const bool ownA = a.rfind(kReference, 0) == 0;
  const bool ownB = b.rfind(kReference, 0) == 0;
  // Among our own names plain text order suffices: "quelo" sorts before any longer name that
  // starts with it.
  return ownA != ownB ? ownA : a < b;
}

// Numeric arguments in numeric order, others alphabetically after them.
bool ArgumentBefore(const std::string& a, const std::string& b) {
  char* endA = nullptr;
  char* endB = nullptr;
  const double numberA = std::strtod(a.c_str(), &endA);
  const double numberB = std::strtod(b.c_str(), &endB);
  // A text is numeric only if strtod consumed it to the end, so "64/2" is not. The empty text
  // needs its own test, because there the end pointer also rests on the terminator.
  const bool numericA = !a.empty() && *endA == '\0';
  const bool numericB = !b.empty() && *endB == '\0';
  if (numericA && numericB) return numberA < numberB;
  return numericA != numericB ? numericA : a < b;
}

// Picks the unit by size: 1500 becomes "1.50 us" and 2000000 becomes "2.000 ms". Milliseconds are
// the largest unit, so longer times just get more digits.
std::string FormatTime(double nanoseconds) {
  char text[32];
  if (nanoseconds >= 1e6) {
    std::snprintf(text, sizeof text, "%.3f ms", nanoseconds / 1e6);
  } else if (nanoseconds >= 1e3) {
    std::snprintf(text, sizeof text, "%.2f us", nanoseconds / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", nanoseconds);
  }
  return text;
}

// The list holds each implementation once, so a size above 1 means there is something to compare.
// The exact name quelo must be among them, as a quelo_<path> variant cannot serve as the
// reference.
bool IsComparison(const std::string& familyName, const std::map<std::string, std::vector<std::string>>& members) {
  const auto found = members.find(familyName);
  if (found == members.end()) return false;
  const std::vector<std::string>& names = found->second;
  return names.size() > 1 && std::find(names.begin(), names.end(), kReference) != names.end();
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  const Run* chosen = nullptr;
  // With repetitions the batch's median aggregate is taken; without them, its single run. A batch
  // of several runs with no median, or with only failed runs, adds no result.
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") chosen = &run;
    if (run.run_type == Run::RT_Iteration && runs.size() == 1) chosen = &run;
  }
  if (chosen == nullptr) return;
  Result result;
  // Rebuilt from the function name and arguments alone, so that suffixes the library adds for
  // other run settings do not reach the table rows.
  result.name = chosen->run_name.function_name + (chosen->run_name.args.empty() ? "" : "/" + chosen->run_name.args);
  // The adjusted time is per iteration in the benchmark's own unit. Dividing by units per second
  // gives seconds: 2.5 ms / 1000 * 1e9 = 2500000 ns.
  result.nanoseconds = chosen->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(chosen->time_unit) * 1e9;
  for (const auto& [counter, value] : chosen->counters) result.counters[counter] = value.value;
  results_.push_back(result);
}

std::map<std::string, RatioReporter::Family> RatioReporter::GroupIntoFamilies() const {
  std::map<std::string, Family> families;
  for (const Result& result : results_) {
    NameParts parts;
    if (!SplitName(result.name, parts)) continue;
    Family& family = families[parts.family];
    if (std::find(family.implementations.begin(), family.implementations.end(), parts.implementation) ==
        family.implementations.end()) {
      family.implementations.push_back(parts.implementation);
    }
    auto row = std::find_if(family.rows.begin(), family.rows.end(),
                            [&](const Row& r) { return r.argument == parts.argument; });
    // The insertion may move the rows in memory, so the iterator is taken anew from its result.
    if (row == family.rows.end()) row = family.rows.insert(family.rows.end(), Row{parts.argument, {}});
    // If a name was measured more than once, the latest time stands.
    row->nanoseconds[parts.implementation] = result.nanoseconds;
  }
  return families;
}

// Takes the family by value because it sorts it, while Finalize iterates over a const map.
void RatioReporter::PrintFamily(const std::string& name, Family family) {
  std::sort(family.implementations.begin(), family.implementations.end(), ImplementationBefore);
  std::sort(family.rows.begin(), family.rows.end(),
            [](const Row& a, const Row& b) { return ArgumentBefore(a.argument, b.argument); });
  std::ostream& out = GetOutputStream();
  char cell[64];
  out << "\n" << name << ": quelo's time, and each other's as a multiple of it (above 1: quelo takes less)\n";
  std::snprintf(cell, sizeof cell, "%-10s %12s", "argument", kReference);
  out << cell;
  for (const std::string& implementation : family.implementations) {
    if (implementation == kReference) continue;
    std::snprintf(cell, sizeof cell, " %14s", implementation.c_str());
    out << cell;
  }
  out << "\n";
  for (const Row& row : family.rows) {
    const auto reference = row.nanoseconds.find(kReference);
    // Quelo's time is the divisor, so an argument without one gets no row.
    if (reference == row.nanoseconds.end()) continue;
    std::snprintf(cell, sizeof cell, "%-10s %12s", row.argument.c_str(), FormatTime(reference->second).c_str());
    out << cell;
    for (const std::string& implementation : family.implementations) {
      if (implementation == kReference) continue;
      const auto other = row.nanoseconds.find(implementation);
      if (other == row.nanoseconds.end()) {
        std::snprintf(cell, sizeof cell, " %14s", "-");
      } else {
        // With quelo at 2000 ns and another at 3000 ns this prints 1.50x. Thirteen columns and the
        // x match the 14-wide headings.
        std::snprintf(cell, sizeof cell, " %13.2fx", other->second / reference->second);
      }
      out << cell;
    }
    out << "\n";
  }
}

void RatioReporter::PrintSummary(const std::vector<Result>& results) {
  if (results.empty()) return;
  std::ostream& out = GetOutputStream();
  out << "\nOther benchmarks: time and counters\n";
  for (const Result& result : results) {
    char cell[160];
    std::snprintf(cell, sizeof cell, "%-44s %12s", result.name.c_str(), FormatTime(result.nanoseconds).c_str());
    out << cell;
    for (const auto& [counter, value] : result.counters) {
      std::snprintf(cell, sizeof cell, "  %s %.6g", counter.c_str(), value);
      out << cell;
    }
    out << "\n";
  }
}

// The member lists are completed before either loop, as both use them to decide where a result
// goes: into its family's table or into the summary.
void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  const std::map<std::string, Family> families = GroupIntoFamilies();
  std::map<std::string, std::vector<std::string>> members;
  for (const auto& [name, family] : families) members[name] = family.implementations;
  for (const auto& [name, family] : families) {
    if (IsComparison(name, members)) PrintFamily(name, family);
  }
  std::vector<Result> others;
  for (const Result& result : results_) {
    NameParts parts;
    // Names that do not split are tested first, because their parts hold no usable family.
    if (!SplitName(result.name, parts) || !IsComparison(parts.family, members)) others.push_back(result);
  }
  std::sort(others.begin(), others.end(), [](const Result& a, const Result& b) { return a.name < b.name; });
  PrintSummary(others);
}

}  // namespace quelo::bench
