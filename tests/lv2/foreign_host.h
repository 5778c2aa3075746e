// Running LV2 hosts written elsewhere (lv2apply, ecasound) on WAV files
// through the build-tree bundle, for the tests that compare their output
// with processors fed directly.
#pragma once

#include <filesystem>
#include <string>

#include "tests/lv2/bundle_host.h"

namespace quelo::test {

// 32-bit float WAV, so that the file round trip is exact.
void WriteWav(const std::filesystem::path& path, const Channels& channels, int rate);
// The channels of a sound file; empty when it cannot be read.
Channels ReadWav(const std::filesystem::path& path);

// `text` in single quotes for the shell (it holds none itself).
std::string Quoted(const std::string& text);

// The environment to run a host in, as a prefix of its command line:
// LV2_PATH holding only the build-tree bundle and, in address-sanitized
// builds, the runtime that the plug-in needs preloaded.
std::string HostEnvironment();

}  // namespace quelo::test
