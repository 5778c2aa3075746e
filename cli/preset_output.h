// --save-preset: the unit's class-info state as an XML property list.
#pragma once

#include <string>
#include <vector>

#include "cli/host/effect_host.h"

namespace quelo::cli {

// Written safely (temporary file, then rename); never onto one of `inputs`,
// never over an existing file unless `overwrite`. Throws FileError or
// EffectError.
void SavePreset(const EffectHost& effect, const std::string& path, bool overwrite,
                const std::vector<std::string>& inputs);

}  // namespace quelo::cli
