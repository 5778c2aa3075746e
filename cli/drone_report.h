// The short table --report prints: the drone's level per harmonic and in
// total, before and after cleaning.
#pragma once

#include <ostream>
#include <string>

#include "cli/drone_meter.h"

namespace quelo::cli {

struct DroneReport {
  std::string name;
  double sampleRate = 0;
  DroneLevels input, output;
};

void PrintDroneReport(std::ostream& out, const DroneReport& report);

}  // namespace quelo::cli
