/*
 * Builds validators that return an empty string for a good value and a plain sentence for a bad
 * one, and finds the option a mistyped word resembles. The suggestion combines two measures, edit
 * distance and unique prefix, with the distance taking precedence.
 */
#include "cli/option_checks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quelo::cli {
namespace {

std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Edit distance in which swapping two neighbours counts as one edit.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of deleting, inserting or substituting a letter; the next line also allows a
      // swap, so "tpye" is 1 away from "type", not 2.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::string WithoutDashes(const std::string& name) { return name.substr(name.find_first_not_of('-')); }

}  // namespace

CLI::Validator NumberFrom(double low, double high) {
  const std::string rule = "must be a number from " + Shown(low) + " to " + Shown(high);
  return CLI::Validator(
      [=](const std::string& text) -> std::string {
        // strtod sets errno on overflow but does not clear it, so an old ERANGE would reject a
        // good number.
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The end test refuses trailing text such as "0.5x". strtod also accepts "inf" and "nan",
        // which isfinite turns away on the next line.
        const bool number = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
        if (number && std::isfinite(value) && value >= low && value <= high) return {};
        return rule + ", not " + text;
      },
      "");
}

CLI::Validator WholeNumberAtLeast(long least) {
  const std::string rule = "must be a whole number of at least " + std::to_string(least);
  return CLI::Validator(
      [=](const std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
        // The upper bound keeps the value within a 32-bit int, though long may be wider.
        if (whole && value >= least && value <= INT32_MAX) return {};
        return rule + ", not " + text;
      },
      "");
}

std::optional<std::string> NearestOption(const std::string& typed, const std::vector<std::string>& names) {
  const std::string word = WithoutDashes(typed.substr(0, typed.find('=')));
  if (word.empty()) return std::nullopt;
  std::optional<std::string> best, onlyPrefixed;
  // The comparison below is strict, so a third of the letters is the most allowed: 9 letters start
  // at 4 and accept up to 3 edits. On a tie the earlier name stays.
  size_t bestDistance = word.size() / 3 + 1, prefixed = 0;
  for (const std::string& name : names) {
    const std::string bare = WithoutDashes(name);
    if (bare.size() < 2) continue;  // one-letter options are too close to everything
    // rfind from position 0 tests only for a prefix. "fund" is too far from "fundamental" by
    // distance but is accepted as its beginning.
    if (bare.rfind(word, 0) == 0 && ++prefixed == 1) onlyPrefixed = name;
    if (const size_t distance = Distance(word, bare); distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  if (best) return best;
  // "re" begins --residue, --report and --report-format, so it yields no suggestion.
  return prefixed == 1 ? onlyPrefixed : std::nullopt;
}

}  // namespace quelo::cli
