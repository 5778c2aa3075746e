// A look at the strings of a binary property list before the
// property-list library parses it. The library keeps a string that holds
// a zero character, but aborts the whole process when such a string is
// read back as a dictionary key; a preset file from anywhere must not be
// able to do that, so the reader refuses those bytes first.
#pragma once

#include <string>

namespace quelo {

enum class BinaryPlistStrings {
  kClean,          // no string object holds a zero character
  kZeroCharacter,  // some ASCII or UTF-16 string object holds one
  kMalformed,      // trailer, offset table or an object lies outside the bytes
};

// `bytes` starts with "bplist00". Walks every object of the offset table.
BinaryPlistStrings ScanBinaryPlistStrings(const std::string& bytes);

}  // namespace quelo
