// Checks of option values that explain themselves in plain words, and the
// nearest option to a mistyped one.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quelo::cli {

// A finite number from `low` to `high`; the error reads "must be a number
// from 0 to 1, not 1.5". `low` and `high` are shown as written by %g.
CLI::Validator NumberFrom(double low, double high);

// A whole number of at least `least`; the error reads "must be a whole
// number of at least 1, not 0".
CLI::Validator WholeNumberAtLeast(long least);

// The option in `names` (as "--intensity", "-i") that `typed` most likely
// meant: a close spelling (at most a third of its letters wrong, swapped
// neighbours counting once) or the only one it begins. None when no name is
// close enough. `typed` may carry "=VALUE", which is ignored.
std::optional<std::string> NearestOption(const std::string& typed, const std::vector<std::string>& names);

}  // namespace quelo::cli
