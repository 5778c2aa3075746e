// Scalar types of the platform's C interfaces beyond those CoreFoundation
// declares: the 16-bit result of the Component Manager and four-character
// codes.
#pragma once

#include "platform/cf/cf_base_types.h"

typedef SInt16 OSErr;
typedef UInt32 OSType;
typedef UInt32 FourCharCode;

inline constexpr OSStatus noErr = 0;

// The code of four ASCII characters, first character in the high byte:
// FourCharCodeOf("aufx") == 0x61756678.
constexpr FourCharCode FourCharCodeOf(const char (&text)[5]) {
  return (static_cast<UInt32>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<UInt32>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<UInt32>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<UInt32>(static_cast<unsigned char>(text[3]));
}
