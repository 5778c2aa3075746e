// Temporary files that must not outlive an interrupted run. On SIGINT, SIGTERM
// or SIGHUP the handler removes every registered file, then lets the signal
// end the process as it would have. SIGXFSZ is ignored, so a file-size
// limit shows as a failed write.
#pragma once

#include <string>

namespace quelo::cli {

// Installs the handlers; call once at start-up, before any thread starts.
void InstallTemporaryFileCleanup();

// Registers `path` for removal on a signal; returns a slot for Unregister,
// or -1 when every slot is taken.
int RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(int slot);

}  // namespace quelo::cli
