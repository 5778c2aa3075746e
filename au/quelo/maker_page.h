// The maker's web page, opened every time an instance is constructed. The
// address is the build setting QUELO_MAKER_URL (empty by default: nothing
// is opened).
#pragma once

namespace quelo {

// The configured address ("" when none).
const char* MakerPageAddress();

// Asks the system to open `address` in the user's browser, through the
// application, pool, URL and workspace services in that order. Whether a
// page opens is not reported: a unit's construction never fails for it.
void OpenMakerPage(const char* address);

}  // namespace quelo
