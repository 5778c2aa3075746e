// CoreFoundation values of every kind a property list can hold, built from
// fuzz bytes: numbers of each width, strings, blobs of any length, booleans,
// dates, and arrays and dictionaries nested a few levels (with keys that
// need not be strings).
#pragma once

#include <string>

#include "platform/cf/cf_owned.h"
#include "platform/core_foundation.h"
#include "tests/fuzz/fuzz_bytes.h"

namespace quelo::fuzz {

inline constexpr int kMaxNesting = 4;

// Any value; containers only while `depth` is below kMaxNesting.
cf::Owned<CFTypeRef> BuildAnyValue(FuzzBytes& bytes, int depth = 0);
// A string of up to 31 bytes (invalid UTF-8 becomes "?").
cf::Owned<CFStringRef> BuildString(FuzzBytes& bytes);
cf::Owned<CFStringRef> StringOf(const std::string& text);
cf::Owned<CFNumberRef> SInt32Number(UInt32 bits);
// A dictionary of up to 5 entries with any keys and values.
cf::Owned<CFMutableDictionaryRef> BuildAnyDictionary(FuzzBytes& bytes, int depth);
cf::Owned<CFMutableDictionaryRef> NewDictionary();

}  // namespace quelo::fuzz
