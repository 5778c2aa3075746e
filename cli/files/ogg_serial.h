// libsndfile gives each Ogg stream it writes a random serial number, so two
// runs on the same input would differ. This rewrites them in place: the
// n-th stream of the file gets serial number n + 1, and each page's
// checksum is set again. Sizes do not change.
#pragma once

#include <string>

namespace quelo::cli {

// Throws FileError when the file cannot be read or written.
void NumberOggStreams(const std::string& path);

}  // namespace quelo::cli
