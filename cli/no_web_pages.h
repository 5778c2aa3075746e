// The tool opens no web page: a unit that asks for the maker's page at
// construction (when the build sets its address) would otherwise start a
// browser for every file cleaned.
#pragma once

namespace quelo::cli {

// Makes every request to open a web page do nothing. Call at start-up,
// before any effect is opened or any thread started.
void NeverOpenWebPages();

}  // namespace quelo::cli
