/*
 * Writes measured levels to a stream as fixed-width text, with harmonics and total sharing one row
 * formatter so the columns align.
 */
#include "cli/drone_report.h"

#include <cstdio>

namespace quelo::cli {
namespace {

std::string Row(const char* label, const std::string& frequency, double in, double out) {
  char line[96];
  // The change is output minus input, so a reduction is negative: -30.0 in and -72.5 out give
  // -42.5.
  std::snprintf(line, sizeof line, "  %-9s %9s %10.1f %10.1f %10.1f\n", label, frequency.c_str(), in, out, out - in);
  return line;
}

}  // namespace

void PrintDroneReport(std::ostream& out, const DroneReport& report) {
  char header[256];
  std::snprintf(header, sizeof header, "%s: %.1f Hz drone at %.0f Hz (dB re a full-scale sine)\n",
                report.name.c_str(), kDroneFundamentalHz, report.sampleRate);
  out << header << "  harmonic    freq Hz   input dB  output dB  change dB\n";
  // The input's size bounds both lookups, so the output must hold at least as many harmonics.
  for (size_t h = 0; h < report.input.harmonicDb.size(); ++h) {
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.1f", (h + 1) * kDroneFundamentalHz);
    out << Row(std::to_string(h + 1).c_str(), frequency, report.input.harmonicDb[h], report.output.harmonicDb[h]);
  }
  // The blank frequency still pads to nine characters.
  out << Row("total", "", report.input.totalDb, report.output.totalDb);
}

}  // namespace quelo::cli
