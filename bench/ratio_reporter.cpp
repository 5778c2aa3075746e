#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace quelo::bench {
namespace {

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
  parts.implementation = name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  parts.argument = second == std::string::npos ? "" : name.substr(second + 1);
  return !parts.implementation.empty();
}

// Our own implementations (quelo_<path>) first, then the others, each
// alphabetically: the order of the runs themselves may be shuffled.
bool ComesBefore(const std::string& a, const std::string& b) {
  const bool ownA = a.rfind("quelo", 0) == 0;
  const bool ownB = b.rfind("quelo", 0) == 0;
  return ownA != ownB ? ownA : a < b;
}

// Numeric arguments in numeric order, others alphabetically after them.
bool ArgumentBefore(const std::string& a, const std::string& b) {
  char* endA = nullptr;
  char* endB = nullptr;
  const double numberA = std::strtod(a.c_str(), &endA);
  const double numberB = std::strtod(b.c_str(), &endB);
  const bool numericA = !a.empty() && *endA == '\0';
  const bool numericB = !b.empty() && *endB == '\0';
  if (numericA && numericB) return numberA < numberB;
  return numericA != numericB ? numericA : a < b;
}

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

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  const Run* chosen = nullptr;
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") chosen = &run;
    if (run.run_type == Run::RT_Iteration && runs.size() == 1) chosen = &run;
  }
  if (chosen == nullptr) return;
  const double nanoseconds = chosen->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(chosen->time_unit) * 1e9;
  Record(chosen->run_name.function_name + (chosen->run_name.args.empty() ? "" : "/" + chosen->run_name.args),
         nanoseconds);
}

void RatioReporter::Record(const std::string& name, double nanoseconds) {
  NameParts parts;
  if (!SplitName(name, parts)) return;
  auto [entry, inserted] = families_.try_emplace(parts.family);
  if (inserted) familyOrder_.push_back(parts.family);
  Family& family = entry->second;
  if (std::find(family.implementations.begin(), family.implementations.end(), parts.implementation) ==
      family.implementations.end()) {
    family.implementations.push_back(parts.implementation);
  }
  auto row = std::find_if(family.rows.begin(), family.rows.end(),
                          [&](const Row& r) { return r.argument == parts.argument; });
  if (row == family.rows.end()) row = family.rows.insert(family.rows.end(), Row{parts.argument, {}});
  row->nanoseconds[parts.implementation] = nanoseconds;
}

void RatioReporter::PrintFamily(const std::string& name, Family family) {
  std::sort(family.implementations.begin(), family.implementations.end(), ComesBefore);
  std::sort(family.rows.begin(), family.rows.end(),
            [](const Row& a, const Row& b) { return ArgumentBefore(a.argument, b.argument); });
  std::ostream& out = GetOutputStream();
  char cell[64];
  out << "\n" << name << ": quelo's time, and each other's as a multiple of it (above 1: quelo takes less)\n";
  std::snprintf(cell, sizeof cell, "%-10s %12s", "argument", kReference);
  out << cell;
  for (const std::string& implementation : family.implementations) {
    if (implementation == kReference) continue;
    std::snprintf(cell, sizeof cell, " %13s", implementation.c_str());
    out << cell;
  }
  out << "\n";
  for (const Row& row : family.rows) {
    const auto reference = row.nanoseconds.find(kReference);
    if (reference == row.nanoseconds.end()) continue;
    std::snprintf(cell, sizeof cell, "%-10s %12s", row.argument.c_str(), FormatTime(reference->second).c_str());
    out << cell;
    for (const std::string& implementation : family.implementations) {
      if (implementation == kReference) continue;
      const auto other = row.nanoseconds.find(implementation);
      if (other == row.nanoseconds.end()) {
        std::snprintf(cell, sizeof cell, " %13s", "-");
      } else {
        std::snprintf(cell, sizeof cell, " %12.2fx", other->second / reference->second);
      }
      out << cell;
    }
    out << "\n";
  }
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::sort(familyOrder_.begin(), familyOrder_.end());
  for (const std::string& name : familyOrder_) {
    const Family& family = families_.at(name);
    const bool hasReference =
        std::find(family.implementations.begin(), family.implementations.end(), kReference) != family.implementations.end();
    if (hasReference && family.implementations.size() > 1) PrintFamily(name, family);
  }
}

}  // namespace quelo::bench
